// Velmora.exe: chooses the front end, then runs the launcher's whole life in
// CVelmoraApp::InitInstance. A headless script error ends the process inside the
// front end with its own status; windows that are wanted but whose module does not load
// end it with status 4; every other end is status 0.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CVelmoraApp.h"
#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "ui/FrontEnd.h"
#include "ui/headless/HeadlessFrontEnd.h"

namespace {

#ifdef VELMORA_HAVE_WX
// The windows live in a module beside the executable, loaded only when they are shown:
// the toolkit's libraries are a large part of a start's time and memory.
constexpr const char* kWxModuleName = "velmora-wx.so";
constexpr int kNoWindowsStatus = 4;

std::unique_ptr<ui::FrontEnd> LoadWxFrontEnd(int& argc, char** argv) {
  const std::string path = platform::ExecutableFolder() + "/" + kWxModuleName;
  std::string error;
  void* module = platform::LoadModule(path, error);
  using CreateFn = ui::FrontEnd* (*)(int*, char**);
  auto create = reinterpret_cast<CreateFn>(platform::ModuleSymbol(module, "VelmoraCreateWxFrontEnd"));
  if (!create) {
    if (module) error = path + ": not a window module of this launcher";
    std::fprintf(stderr,
                 "Velmora.exe: the windows cannot be shown: %s\n"
                 "Velmora.exe: reinstall the launcher, or set VELMORA_UI=headless to run without windows\n",
                 error.c_str());
    std::exit(kNoWindowsStatus);
  }
  return std::unique_ptr<ui::FrontEnd>(create(&argc, argv));
}
#endif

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
    // Without a display the toolkit cannot start: its module is not even loaded.
    if (DisplayAvailable()) fe = LoadWxFrontEnd(argc, argv);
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
  ui::SetProblemLog([](const std::string& text) { LogError(text); });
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
