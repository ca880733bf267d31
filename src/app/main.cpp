// Velmora.exe: chooses the front end, then runs the launcher's whole life in
// CVelmoraApp::InitInstance. A headless script error ends the process inside the
// front end with its own status; every other end is status 0.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CVelmoraApp.h"
#include "platform/Process.h"
#include "ui/FrontEnd.h"
#include "ui/headless/HeadlessFrontEnd.h"
#ifdef VELMORA_HAVE_WX
#include "ui/wx/WxFrontEnd.h"
#endif

namespace {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    std::optional<std::string> v = platform::GetEnv(name);
    if (v && !v->empty()) return true;
  }
  return false;
}

// VELMORA_UI: "headless", "wx", or unset (windows when there is a display).
std::unique_ptr<ui::FrontEnd> ChooseFrontEnd(int& argc, char** argv) {
  std::string mode = platform::GetEnv("VELMORA_UI").value_or("");
  if (mode != "" && mode != "headless" && mode != "wx")
    std::fprintf(stderr, "Velmora.exe: VELMORA_UI=%s is neither headless nor wx; ignored\n", mode.c_str());
  std::unique_ptr<ui::FrontEnd> fe;
#ifdef VELMORA_HAVE_WX
  if (mode == "wx" || (mode != "headless" && DisplayAvailable())) {
    fe = CreateWxFrontEnd(argc, argv);
    if (!fe && mode == "wx") std::fprintf(stderr, "Velmora.exe: no display for the windows; running headless\n");
  }
#else
  if (mode == "wx") std::fprintf(stderr, "Velmora.exe: built without windows; running headless\n");
#endif
  if (!fe) fe = CreateHeadlessFrontEnd();
  return fe;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<ui::FrontEnd> fe = ChooseFrontEnd(argc, argv);
  ui::SetFrontEnd(fe.get());
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  {
    CVelmoraApp app;
    app.InitInstance(words);
  }
  ui::SetFrontEnd(nullptr);
  return 0;
}
