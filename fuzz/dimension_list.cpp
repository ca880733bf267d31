// SPDX-License-Identifier: MIT
// What a dimension server sends: the dimension list (downloaded, and as the cached copy),
// the patch server list and the message pages.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dimensions/DimensionText.h"
#include "dimensions/InetConnection_c.h"
#include "dimensions/ServerInfo_c.h"

namespace {

// A network where every lookup and request succeeds and every file is the input.
class InputNetwork : public DimensionNetwork {
 public:
  std::string text;
  platform::HostAddresses LookupHost(const std::string&) override {
    platform::HostAddresses r;
    r.ok = true;
    r.ipv4 = true;
    r.addresses.push_back({127, 0, 0, 1});
    return r;
  }
  void SetTimeout(int) override {}
  void RequestFile(const std::string&, int, const std::string&) override {}
  void TestConnection(ServerInfo_c& entry) override { entry.m_bUp = true; }
  bool WaitForRequest() override { return true; }
  std::string FileText() override { return text; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  box.files.Reset();
  const std::string text = fuzz::Text(data, size);
  box.files.Put(box.Data() + "DimensionServer.url", "http://dim.velmora.test:8080/dim/dimensions.txt\r\n");

  InputNetwork net;
  net.text = text;
  {
    InetConnection_c inet(box.Data(), &net);
    inet.SetLocalVersion("15.5.1.3");
    inet.SetRandom([] { return 0u; });
    inet.DownloadDimensions();
    inet.UpdateDimensionBox(nullptr, 1008);
    inet.DownloadPatchServers();
    for (int i = 0; i < inet.GetPatchServerCount(); ++i) inet.GetPatchServer(i);
    inet.FetchMessagePage("http://www.velmora-online.test/news.html");
  }
  {
    box.files.Put(box.Data() + "dimensions.txt", text);
    InetConnection_c cached(box.Data(), &net);
    cached.SetLocalVersion("15.5.1.3");
    cached.LoadCachedDimensions();
  }
  ParsePatchServerText(text);
  MessageTextFromPage(text);
  return 0;
}
