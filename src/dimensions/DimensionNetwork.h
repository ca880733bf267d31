// SPDX-License-Identifier: MIT
#pragma once
// What the dimension directory needs from the network: host lookups on the window's
// thread and the worker's file and connection-test requests. The main window puts in
// the network worker and the platform resolver; tests put in a scripted double.

#include <string>

#include "platform/HostLookup.h"

class ServerInfo_c;

class DimensionNetwork {
 public:
  virtual ~DimensionNetwork() = default;
  // A host of only ".0123456789" is converted and looked up by address; any other by name.
  virtual platform::HostAddresses LookupHost(const std::string& host) = 0;
  virtual void SetTimeout(int seconds) = 0;
  virtual void RequestFile(const std::string& host, int port, const std::string& path) = 0;
  virtual void TestConnection(ServerInfo_c& entry) = 0;
  // Waits for the request posted last; true when it succeeded.
  virtual bool WaitForRequest() = 0;
  // The text of the last successful file request.
  virtual std::string FileText() = 0;
};
