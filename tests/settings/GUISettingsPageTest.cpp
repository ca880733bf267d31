// SPDX-License-Identifier: MIT
// The GUI page, run through the settings sheet on the headless front end in this
// process: the script picks tabs, sets controls and presses OK or Cancel; the preferences
// and timeouts show what the page stored.
#include <gtest/gtest.h>

#include "SettingsSheetFixture.h"
#include "SettingsTestSupport.h"
#include "common/Timeouts.h"
#include "settings/GUISettingsPage_c.h"
#include "settings/SettingsSheet_c.h"

using namespace settingstest;

namespace {

// Plays scripts against the GUI page and compares what the page showed with what it stored. A
// script opens tab 1, clicks controls by id, answers the dialogs they open, and ends with click 1
// for OK or click 2 for Cancel. Shown values come from the session's dumps and transcript, stored
// ones from the process-wide preferences. Where the dialog request itself matters, a
// RecordingFrontEnd is put in front of the headless one. The table tests call SetUp for each row,
// because the rows share one fixture.
struct FontCase {
  const char* name;
  int storedSize;
  const char* script;
  const char* shown;  // 1060 in the last dump
  int size;
  const char* face;
  const char* style;
};

TEST_F(SettingsSheet, FontSizeIsShownInPointsAndStoredInTenths) {
  // Sizes are cut to whole points: 105 shows 10 and goes back as 100, and a chosen 125 shows 12
  // and is stored as 120. Cancelling the font dialog also undoes a default just accepted, so 14
  // returns to 10. In the last row the page shows 14, yet Cancel on the sheet keeps 100.
  const FontCase cases[] = {
      {"100 shows 10", 100, "tab 1\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"105 is stored back as 100", 105, "tab 1\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"defaults store 140", 100, "tab 1\nclick 1057\nyes\ndump\nclick 1\n", "14", 140, "Verdana", "Regular"},
      {"No to the default", 100, "tab 1\nclick 1057\nno\ndump\nclick 1\n", "10", 100, "Arial", "Bold"},
      {"default, then a cancelled font dialog", 100, "tab 1\nclick 1057\nyes\nclick 1058\ncancel\ndump\nclick 1\n", "10",
       100, "Arial", "Bold"},
      {"a chosen font", 100, "tab 1\nclick 1058\nTahoma 125\ndump\nclick 1\n", "12", 120, "Tahoma", "Bold"},
      {"default, then Cancel on the sheet", 100, "tab 1\nclick 1057\nyes\ndump\nclick 2\n", "14", 100, "Arial", "Bold"},
  };
  for (const FontCase& c : cases) {
    SetUp();
    P().Set("ChatFontSize", Variant(std::int32_t{c.storedSize}));
    // Arial and Bold differ from the defaults Verdana and Regular, so a default stored by mistake
    // is noticed.
    P().Set("ChatFontName", Variant("Arial"));
    P().Set("ChatFontStyle", Variant("Bold"));
    auto s = Run(c.script);
    const auto dumps = s->Dumps(161);
    ASSERT_FALSE(dumps.empty()) << c.name;
    // The last dump is the one taken after the row's dialogs. The assertion before it guards
    // back(), which is undefined on an empty vector.
    EXPECT_EQ(DumpText(dumps.back(), 1060), c.shown) << c.name;
    EXPECT_EQ(P().Get("ChatFontSize").Type(), VariantType::Int32) << c.name;
    EXPECT_EQ(P().Get("ChatFontSize").AsInt32(), c.size) << c.name;
    EXPECT_EQ(P().Get("ChatFontName").AsString(), c.face) << c.name;
    EXPECT_EQ(P().Get("ChatFontStyle").AsString(), c.style) << c.name;
    EXPECT_EQ(P().Get("ChatFontName").Type(), VariantType::String) << c.name;
  }
}

TEST_F(SettingsSheet, FontDialogStartsFromTheStoredFontWithinFiveToFortyEightPoints) {
  P().Set("ChatFontSize", Variant(std::int32_t{105}));
  P().Set("ChatFontName", Variant("Arial"));
  P().Set("ChatFontStyle", Variant("Bold Italic"));
  HeadlessSession s("tab 1\nclick 1057\nyes\nclick 1058\nTahoma 90\nclick 1\n");
  // The recorder keeps a reference to the session's front end, so the session is declared first
  // and outlives it. Its destructor also unsets the process's front end.
  RecordingFrontEnd rec(s.Inner());
  ui::SetFrontEnd(&rec);
  RunSettingsSheet(nullptr);
  ASSERT_EQ(rec.fontRequests.size(), 1u);
  const ui::FontDialogRequest& r = rec.fontRequests[0];
  // From the stored font, not the default just put into the controls.
  EXPECT_EQ(r.initial.faceName, "Arial");
  // The stored 105 is already cut to whole points when it reaches the dialog.
  EXPECT_EQ(r.initial.pointSizeTenths, 100);
  EXPECT_TRUE(r.initial.bold);
  EXPECT_TRUE(r.initial.italic);
  // The limits are in whole points while the initial size is in tenths, so 5 here corresponds to
  // 50 there.
  EXPECT_EQ(r.minPointSize, 5);
  EXPECT_EQ(r.maxPointSize, 48);
  EXPECT_FALSE(r.effects);
  EXPECT_EQ(P().Get("ChatFontName").AsString(), "Tahoma");
  EXPECT_EQ(P().Get("ChatFontSize").AsInt32(), 90);
  // The scripted answer names a face and a size but no style, so the stored style survives.
  EXPECT_EQ(P().Get("ChatFontStyle").AsString(), "Bold Italic");
}

struct SkinCase {
  const char* name;
  const char* script;
  const char* skin;
  // The number of file dialogs expected; the question before setting the default is a message box
  // and does not count.
  size_t dialogs;
};

TEST_F(SettingsSheet, SkinFileComesFromTheFileDialogOrTheDefault) {
  TempDir elsewhere;
  const std::string chosen = elsewhere.Str() + "cd_image/textures/archives/dark.uvgi";
  // The table keeps bare pointers into this string and into chosen, so both must be named
  // variables that outlive it.
  const std::string pick = "tab 1\nclick 1065\n" + chosen + "\nclick 1\n";
  const SkinCase cases[] = {
      {"chosen", pick.c_str(), chosen.c_str(), 1},
      {"dialog cancelled", "tab 1\nclick 1065\ncancel\nclick 1\n", "skins\\old.uvgi", 1},
      {"chosen, sheet cancelled", "tab 1\nclick 1065\n/x/dark.uvgi\nclick 2\n", "skins\\old.uvgi", 1},
      {"default", "tab 1\nclick 1066\nyes\nclick 1\n", "cd_image\\textures\\archives\\guigfx.uvgi", 0},
      {"default refused", "tab 1\nclick 1066\nno\nclick 1\n", "skins\\old.uvgi", 0},
  };
  TempDir install;
  for (const SkinCase& c : cases) {
    SetUp();
    fs::current_path(install.Path());
    const std::string before = fs::current_path().string();
    P().Set("GUISkin", Variant("skins\\old.uvgi"));
    HeadlessSession s(c.script);
    RecordingFrontEnd rec(s.Inner());
    // Moves the current folder while the dialog is open, so the later comparison with before fails
    // unless the page puts the folder back.
    rec.moveFolderTo = elsewhere.Path().string();  // as a toolkit's file dialog may
    ui::SetFrontEnd(&rec);
    RunSettingsSheet(nullptr);
    EXPECT_EQ(P().Get("GUISkin").AsString(), c.skin) << c.name;
    EXPECT_EQ(P().Get("GUISkin").Type(), VariantType::String) << c.name;
    EXPECT_EQ(fs::current_path().string(), before) << c.name << ": the current folder is restored";
    // Leaves the install folder before an assertion can end the test: the local folders are
    // destroyed before TearDown runs.
    fs::current_path(oldFolder);
    ASSERT_EQ(rec.fileRequests.size(), c.dialogs) << c.name;
    // Rows without a file dialog have no request to look at, so indexing the vector would be out
    // of range.
    if (!c.dialogs) continue;
    const ui::FileDialogRequest& r = rec.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, "Please select a skin-file to use:");
    EXPECT_EQ(r.filter, "GUI Files|*.uvgi||");
    // The start folder is an absolute path built from the current folder, not from the folder of
    // the shown skin.
    EXPECT_EQ(r.initialFolder, before + "/cd_image/textures/archives/");
    EXPECT_EQ(r.fileName, "skins\\old.uvgi") << "the dialog starts from the shown path";
  }
}

TEST_F(SettingsSheet, DefaultQuestionsUseTheirOwnTexts) {
  // Both questions come up in one run, answered yes and then no, and the sheet is cancelled so
  // neither answer is stored.
  auto s = Run("tab 1\nclick 1066\nyes\nclick 1057\nno\nclick 2\n");
  const std::string t = s->Transcript();
  EXPECT_NE(t.find("\"text\":\"Are you sure you would like to set the default skin ?\",\"buttons\":\"yesno\""),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"text\":\"Are you sure you would like to set the default font ?\",\"buttons\":\"yesno\""),
            std::string::npos)
      << t;
}

}  // namespace
