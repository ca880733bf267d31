// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/StartupChecks.h"

namespace {

TEST(StartupChecksTest, DirectXVersions) {
  struct Case {
    std::uint32_t version;
    bool tooOld;
  };
  // The upper half of the number is the major version and the lower half the minor one: 0x00040007
  // is 4.7 and too old, 0x00040008 is 4.8 and the first of the 4 series to pass.
  const Case cases[] = {{0x00040007, true}, {0x00040008, false}, {0x00050000, false}, {0x00030009, false},
                        {0x00000000, true}, {0x00040000, true}};
  for (const Case& c : cases) EXPECT_EQ(IsDirectXTooOld(c.version), c.tooOld) << std::hex << c.version;
  // The two numbers are written out as four parts: 0x00040007 gives 4.7 and 0x00000001 gives 0.1,
  // together 4.7.0.1.
  EXPECT_EQ(DirectXQuestion(0x00040007, 0x00000001),
            "You need DirectX version 8 (4.08.xx.xx) or later to play Velmora Online.\n"
            "DirectXSetupGetVersion() reported that your DirectX version is 4.7.0.1\n"
            "Click OK to continue, or Cancel to abort.");
  EXPECT_TRUE(CheckDirectX());  // there is no setup library here
}

TEST(StartupChecksTest, WebBrowserVersions) {
  // The number before the first dot decides, compared as a number: 11.0.9600 passes although its
  // first digit is 1, while 3.02 is too low. Text without a dot, such as 600, or without a number
  // before it is not usable.
  const std::pair<const char*, bool> cases[] = {
      {"6.0.2900", true}, {"4.0", true}, {"11.0.9600", true}, {"3.02", false}, {"600", false}, {"", false},
      {"abc.1", false}};
  for (const auto& [text, usable] : cases) EXPECT_EQ(IsWebBrowserVersionUsable(text), usable) << text;
}

TEST(StartupChecksTest, WindowTitles) {
  // Capitals do not matter. The launcher and the patcher are known by how their titles begin,
  // since a version follows; the agreement and the client must match as a whole. One missing
  // letter, as in Velmorapatche, is enough to give Other.
  const std::pair<const char*, WindowKind> cases[] = {
      {"Velmora Online - Local version: 16.4.1", WindowKind::Launcher},
      {"VELMORA ONLINE - LOCAL VERSION", WindowKind::Launcher},
      {"Velmora online - Local versio", WindowKind::Other},
      {"End User License Agreement:", WindowKind::Launcher},
      {"end user license agreement:", WindowKind::Launcher},
      {"End User License Agreement: 2", WindowKind::Other},
      {"Velmora", WindowKind::ClientOrPatcher},
      {"vELMORA", WindowKind::ClientOrPatcher},
      {"Velmora Online", WindowKind::Other},
      {"VelmoraPatcher - 16.4.2", WindowKind::ClientOrPatcher},
      {"velmorapatcher", WindowKind::ClientOrPatcher},
      {"Velmorapatche", WindowKind::Other},
      {"", WindowKind::Other},
  };
  for (const auto& [title, kind] : cases) EXPECT_EQ(ClassifyWindowTitle(title), kind) << title;
}

// A window is judged by the program behind it: only this installation's launcher is a
// running instance, only its client and patcher are asked to quit. Without a display the
// window calls do nothing, so the decisions show in what the callback reports.
TEST(StartupChecksTest, WindowsOfThisInstallationOnly) {
  InstallationPrograms ours;
  ours.paths = {"/games/vm/Velmora.exe", "/games/vm/VelmoraPatcher.exe", "/games/vm/client/client.exe"};
  // The window's values are its id, title, class and the programs behind it. goOn is what the
  // callback returns: false ends the search, which happens once a running launcher is found.
  struct Case {
    const char* what;
    platform::TopLevelWindow window;
    bool launcherFound, goOn;
  } cases[] = {
      {"our launcher", {1, "Velmora online - Local version 16.4.1", "", {"/games/vm/Velmora.exe"}}, true, false},
      {"our agreement", {2, "End User License Agreement:", "", {"/games/vm/Velmora.exe"}}, true, false},
      {"another installation's launcher", {3, "Velmora online - Local version 16.4.1", "", {"/other/Velmora.exe"}},
       false, true},
      {"a launcher window naming no process, by its class",
       {4, "Velmora online - Local version 16.4.1", "online.velmora.Launcher", {}}, true, false},
      {"a window naming no process, without the class", {5, "End User License Agreement:", "Firefox", {}}, false,
       true},
      {"a browser tab titled like the client", {6, "velmora", "firefox", {"/usr/lib/firefox/firefox"}}, false, true},
      {"our patcher run by an interpreter",
       {7, "VelmoraPatcher 16.4.2", "", {"/usr/bin/dash", "/games/vm/VelmoraPatcher.exe"}}, false, true},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a launcher found in one row cannot pass for a find in the next.
    bool found = false;
    EXPECT_EQ(FindRunningInstance(c.window, ours, found), c.goOn) << c.what;
    EXPECT_EQ(found, c.launcherFound) << c.what;
  }
  // One matching program is enough: the patcher is the second in the list, behind the interpreter
  // that runs it.
  EXPECT_TRUE(ours.Owns(cases[6].window));
  // The title alone matches the client's, but the program is a browser, so this window must not be
  // asked to quit.
  EXPECT_FALSE(ours.Owns(cases[5].window));
}

TEST(StartupChecksTest, VersionFile) {
  struct Case {
    const char* text;
    const char* version;
    bool large;
  };
  // The version ends at _EP1 or at the line break, and _EP1 marks the large client even when
  // nothing stands before it. A longer text is cut to 19 characters: of the 25 digits in the last
  // row, the first 19 remain.
  const Case cases[] = {
      {"16.4.1_EP1\r\nignored\r\n", "16.4.1", true},
      {"16.4.1\n", "16.4.1", false},
      {"TESTCLIENT", "TESTCLIENT", false},
      {"", "", false},
      {"_EP1_EP1", "", true},
      {"1234567890123456789012345", "1234567890123456789", false},
  };
  for (const Case& c : cases) {
    LocalVersionInfo info = ParseVersionId(c.text);
    EXPECT_EQ(info.version, c.version) << c.text;
    EXPECT_EQ(info.largeClient, c.large) << c.text;
  }
}

}  // namespace
