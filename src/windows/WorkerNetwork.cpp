// SPDX-License-Identifier: MIT
#include "windows/WorkerNetwork.h"

#include "dimensions/DimensionText.h"
#include "dimensions/ServerInfo_c.h"

LoginServer LoginServerOf(const ServerInfo_c& entry) {
  LoginServer server;
  server.m_strConnect = entry.m_strConnect;
  server.m_Ports = entry.m_Ports;
  server.m_nConnectedPort = entry.m_nConnectedPort;
  return server;
}

void TakeConnection(ServerInfo_c& entry, const LoginServer& server) {
  entry.m_strConnect = server.m_strConnect;
  entry.m_Ports = server.m_Ports;
  entry.m_nConnectedPort = server.m_nConnectedPort;
}

platform::HostAddresses WorkerNetwork::LookupHost(const std::string& host) {
  if (IsDottedHost(host)) {
    // A host in dotted form that does not parse as an address ends with the error below and is not
    // tried as a name.
    if (auto address = platform::ParseDottedIpv4(host)) return platform::Resolver().LookupAddress(*address);
    platform::HostAddresses failed;
    failed.error = 11001;  // not an address: nothing to look up
    return failed;
  }
  return platform::Resolver().LookupName(host);
}

void WorkerNetwork::SetTimeout(int seconds) {
  if (m_pWorker) m_pWorker->SetTimeout(seconds);
}

void WorkerNetwork::RequestFile(const std::string& host, int port, const std::string& path) {
  // Drops the entry of an earlier test, so that WaitForRequest does not write this file request's
  // result into it.
  m_pTested = nullptr;
  if (m_pWorker) m_pWorker->RequestFile(host, port, path);
}

void WorkerNetwork::TestConnection(ServerInfo_c& entry) {
  // The entry is kept by pointer until WaitForRequest has run, so it must neither move nor be
  // destroyed in between.
  m_pTested = &entry;
  if (m_pWorker) m_pWorker->TestConnection(LoginServerOf(entry));
}

bool WorkerNetwork::WaitForRequest() {
  m_last = m_pWorker ? m_pWorker->WaitForRequest() : RequestResult{};
  // The entry is updated even when the test failed; m_last.ok plays no part here.
  if (m_pWorker && m_pTested) TakeConnection(*m_pTested, m_last.server);
  m_pTested = nullptr;
  return m_last.ok;
}
