// SPDX-License-Identifier: MIT
#pragma once
// The main window's network for its dimension directory: host lookups through the
// platform resolver, file requests and connection tests through the network worker.
//   WorkerNetwork net;  net.SetWorker(worker);   // without a worker every request fails
//   InetConnection_c inet(LauncherDataFolder(), &net);

#include <string>

#include "dimensions/DimensionNetwork.h"
#include "login/SocketThread_c.h"

class ServerInfo_c;

// A dimension entry's login server as the worker takes it, and what a connection made
// to it leaves in the entry (the address and port that answered, the ports' order).
LoginServer LoginServerOf(const ServerInfo_c& entry);
void TakeConnection(ServerInfo_c& entry, const LoginServer& server);

class WorkerNetwork : public DimensionNetwork {
 public:
  void SetWorker(SocketThread_c* worker) { m_pWorker = worker; }  // not owned, may be null

  platform::HostAddresses LookupHost(const std::string& host) override;
  void SetTimeout(int seconds) override;
  void RequestFile(const std::string& host, int port, const std::string& path) override;
  void TestConnection(ServerInfo_c& entry) override;
  bool WaitForRequest() override;
  std::string FileText() override { return m_last.fileText; }

 private:
  SocketThread_c* m_pWorker = nullptr;
  ServerInfo_c* m_pTested = nullptr;  // the entry of the connection test waited for
  RequestResult m_last;
};
