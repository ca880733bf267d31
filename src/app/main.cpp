// SPDX-License-Identifier: MIT
// Velmora.exe: chooses the front end, then runs the launcher's whole life in
// CVelmoraApp::InitInstance. A headless script error ends the process inside the
// front end with its own status; windows that are wanted but whose module does not load
// end it with status 4; every other end is status 0. "--version" and "--help" as the
// first word print and end before anything else happens.

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "frontends/headless/HeadlessFrontEnd.h"

namespace {

constexpr const char kHelp[] =
    "Usage: Velmora.exe [WORD] [/BackupPath PATH] [/Automation]\n"
    "The launcher of Velmora Online: checks the installation it is started in, shows the\n"
    "end user agreement and the dimensions, logs the player in and starts the game client.\n"
    "It runs in the installation folder: the working folder, its parent, or $VELMORA.\n"
    "\n"
    "  (no word)      show the end user agreement first\n"
    "  nonda          do not show the end user agreement\n"
    "  nolaunch       after a login, write client/Prefs/nolaunch.arg instead of starting the client\n"
    "  NUMBER         a word with a digit: the server error key the main window shows\n"
    "  PATH           any other word: the client executable to start instead of client.exe\n"
    "  /Automation    set by the patcher after a patch; with /BackupPath PATH, restart the patcher\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "Environment:\n"
    "  VELMORA              the installation folder, when the working folder is none\n"
    "  VELMORA_UI           headless (no windows, answers from a script) or wx (the windows)\n"
    "  VELMORA_UI_SCRIPT    the headless front end's answers, one a line\n"
    "  VELMORA_UI_TRANSCRIPT  the headless front end's transcript (default: standard error)\n";

// Only as the first word: the patcher's and the players' words are never these, and a
// later word is the backup path or the client's path.
bool PrintedInformation(int argc, char** argv) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("Velmora.exe (Velmora Online launcher) %s\n", VELMORA_VERSION);
    return true;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return true;
  }
  return false;
}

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
  if (PrintedInformation(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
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
