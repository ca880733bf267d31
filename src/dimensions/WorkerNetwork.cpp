/*
 * Carries the dimension code's network requests to the socket worker and its host lookups to the
 * platform resolver. Each request asks Worker() again; without a worker, requests do nothing,
 * WaitForRequest returns false and FileText is empty.
 */
#include "dimensions/DimensionNetwork.h"
#include "dimensions/DimensionText.h"
#include "login/SocketThread.h"

namespace {

class WorkerNetwork : public DimensionNetwork {
 public:
  platform::HostAddresses LookupHost(const std::string& host) override {
    if (IsDottedHost(host)) {
      // A dotted address goes to LookupAddress; dotted text that does not parse fails at once and
      // never reaches LookupName as a name.
      if (auto address = platform::ParseDottedIpv4(host)) return platform::Resolver().LookupAddress(*address);
      platform::HostAddresses failed;
      failed.error = 11001;  // not an address: nothing to look up
      return failed;
    }
    return platform::Resolver().LookupName(host);
  }
  void SetTimeout(int seconds) override {
    if (SocketThread_c* w = Worker()) w->SetTimeout(seconds);
  }
  void RequestFile(const std::string& host, int port, const std::string& path) override {
    if (SocketThread_c* w = Worker()) w->RequestFile(host, port, path);
  }
  void TestConnection(ServerInfo_c& entry) override {
    if (SocketThread_c* w = Worker()) w->TestConnection(&entry);
  }
  bool WaitForRequest() override {
    SocketThread_c* w = Worker();
    return w && w->WaitForRequest();
  }
  std::string FileText() override {
    SocketThread_c* w = Worker();
    return w ? w->FileText() : std::string();
  }
};

}  // namespace

std::unique_ptr<DimensionNetwork> MakeWorkerNetwork() { return std::make_unique<WorkerNetwork>(); }
