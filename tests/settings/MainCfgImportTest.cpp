// SPDX-License-Identifier: MIT
// The legacy Main.cfg import: what each line stores, the file's deletion and its failure,
// and the old launcher preferences file.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "support/FaultyFiles.h"
#include "settings/MainCfgImport.h"

using namespace settingstest;

namespace {

// Writes small Main.cfg files, runs ImportMainCfg on them and checks the preferences, the deleted
// files and any message shown. The fixture supplies a table of defaults and two folders inside one
// temporary folder: one for Main.cfg, the other for the old launcher preferences file. The import
// reads the first file into the table and then removes both. For the failure case the platform's
// file layer is replaced by one that refuses deletes, and TearDown puts the normal one back.
struct LineCase {
  const char* line;
  const char* name;  // preference to look at
  VariantType type;
  std::string value;  // AsString of the stored value
};

class MainCfgImport : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineSettingsPreferences(table);
    // Added here because the import stores a value only in a defined preference, and the shared
    // defaults lack this one.
    Define(table, "GfxDevice", Variant(""));
    prefs = dir.Str() + "Prefs/";
    data = dir.Str() + "cd_image/data/launcher/";
    fs::create_directories(prefs);
    fs::create_directories(data);
  }
  // Runs even when a test ends early, so a file layer local to one test is not left set for the
  // next.
  void TearDown() override { platform::SetFs(nullptr); }

  TempDir dir;
  Preferences table;
  std::string prefs, data;
};

TEST_F(MainCfgImport, EachLineStoresItsPreference) {
  // Numbers are read up to the first non-digit, so "800x" gives 800 and "abc" gives 0. Quotes are
  // stripped, a lone quote gives an empty text, and a carriage return after the closing quote is
  // dropped. An empty style replaces the default Regular and is not skipped. FullScreen and
  // UseWBuffer go to preferences with other names, where any nonzero number such as 5 means true.
  const LineCase cases[] = {
      {"DisplayBitsPerPixel 16", "DisplayBitsPerPixel", VariantType::Int32, "16"},
      {"DisplayHeight 600", "DisplayHeight", VariantType::Int32, "600"},
      {"DisplayWidth 800x", "DisplayWidth", VariantType::Int32, "800"},
      {"ChatFontSize 120", "ChatFontSize", VariantType::Int32, "120"},
      {"ChatFontSize abc", "ChatFontSize", VariantType::Int32, "0"},
      {"GUISkin \"cd_image\\textures\\archives\\dark.uvgi\"", "GUISkin", VariantType::String,
       "cd_image\\textures\\archives\\dark.uvgi"},
      {"ChatFontName \"Arial Narrow\"", "ChatFontName", VariantType::String, "Arial Narrow"},
      {"ChatFontStyle \"Bold\"", "ChatFontStyle", VariantType::String, "Bold"},
      {"ChatFontStyle \"\"", "ChatFontStyle", VariantType::String, ""},
      {"ChatFontStyle \"", "ChatFontStyle", VariantType::String, ""},
      {"GfxDevice \"2 00000000-0000-0000-0000-000000000000\"", "GfxDevice", VariantType::String,
       "2 00000000-0000-0000-0000-000000000000"},
      {"FullScreen 0", "DisplayFullscreen", VariantType::Bool, "false"},
      {"FullScreen 1", "DisplayFullscreen", VariantType::Bool, "true"},
      {"UseWBuffer 5", "DisplayWBuffer", VariantType::Bool, "true"},
      {"GUISkin \"windows.uvgi\"\r", "GUISkin", VariantType::String, "windows.uvgi"},
  };
  for (const LineCase& c : cases) {
    // Puts the defaults back, so a row cannot pass on a value imported by the row before it.
    SetUp();
    WriteAll(prefs + "Main.cfg", std::string(c.line) + "\n");
    ImportMainCfg(table, prefs, data);
    const Variant v = table.Get(c.name);
    EXPECT_EQ(v.Type(), c.type) << c.line;
    EXPECT_EQ(v.AsString(), c.value) << c.line;
  }
}

TEST_F(MainCfgImport, OtherKeysAndOtherLetterCaseAreIgnored) {
  // A key alone on its line does not take the next line as its value, so " 1280" is lost. Together
  // with the upper-case key this leaves the width at its default of 1024.
  WriteAll(prefs + "Main.cfg",
           "fullscreen 0\nDISPLAYWIDTH 800\nDisplayWidth\n 1280\nWindowed 1\n\nDisplayHeight  600\nLanguage \"de\"\n");
  ImportMainCfg(table, prefs, data);
  EXPECT_EQ(table.Get("DisplayFullscreen").AsString(), "true");
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 1024);
  // Only one blank separates key and value; atoi skips the second.
  EXPECT_EQ(table.Get("DisplayHeight").AsInt32(), 600);
  EXPECT_FALSE(table.Contains("Language")) << "only defined preferences take a value";
}

TEST_F(MainCfgImport, TheFilesAreDeletedAfterwards) {
  // Windows line ends: the carriage return after each number must not disturb its value.
  WriteAll(prefs + "Main.cfg", "DisplayWidth 800\r\nDisplayHeight 600\r\n");
  WriteAll(data + "VelmoraLauncher.prefs", "old");
  HeadlessSession session("");
  ImportMainCfg(table, prefs, data);
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 800);
  EXPECT_EQ(table.Get("DisplayHeight").AsInt32(), 600);
  EXPECT_FALSE(fs::exists(prefs + "Main.cfg"));
  EXPECT_FALSE(fs::exists(data + "VelmoraLauncher.prefs"));
  EXPECT_EQ(session.Transcript(), "") << "no message";

  // The next start finds no Main.cfg: the user's later choice stays.
  table.Set("DisplayWidth", Variant(std::int32_t{1600}));
  // If the import still found the old file, the width would fall back from 1600 to 800.
  ImportMainCfg(table, prefs, data);
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 1600);
}

// The old file's removal does not depend on Main.cfg being there, and without that file the table
// keeps its defaults.
TEST_F(MainCfgImport, WithoutMainCfgTheOldPreferencesFileIsStillDeleted) {
  WriteAll(data + "VelmoraLauncher.prefs", "old");
  ImportMainCfg(table, prefs, data);
  EXPECT_FALSE(fs::exists(data + "VelmoraLauncher.prefs"));
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 1024);
}

TEST_F(MainCfgImport, AFailedDeleteIsReportedAndTheValuesStillCount) {
  WriteAll(prefs + "Main.cfg", "DisplayWidth 800\n");
  WriteAll(data + "VelmoraLauncher.prefs", "old");
  testsupport::FaultyFiles faulty;
  // Only deleting fails for these two paths; reading still works, which is why the width of 800 is
  // imported.
  faulty.Fail(testsupport::FileOp::Delete, prefs + "Main.cfg");
  faulty.Fail(testsupport::FileOp::Delete, data + "VelmoraLauncher.prefs");
  platform::SetFs(&faulty);
  // One answer is enough, since one message is expected for the two failed deletes.
  HeadlessSession session("ok\n");
  ImportMainCfg(table, prefs, data);
  // Restores the normal file layer while the faulty object still exists, so the platform never
  // keeps a pointer to a destroyed local.
  platform::SetFs(nullptr);
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 800);
  const std::string t = session.Transcript();
  // Caption, text and buttons are matched as one run, which proves that they belong to the same
  // message.
  EXPECT_NE(t.find("\"caption\":\"Error\",\"text\":\"Could not delete " + prefs +
                   "Main.cfg! Please try to delete it manually.\",\"buttons\":\"ok\""),
            std::string::npos)
      << t;
  EXPECT_EQ(session.Lines().size(), 1u) << "the old preferences file fails silently";
  EXPECT_TRUE(fs::exists(prefs + "Main.cfg"));
}

}  // namespace
