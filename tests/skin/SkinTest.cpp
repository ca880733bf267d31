#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "skin/FakeFront.h"
#include "skin/Skin_c.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"

namespace fs = std::filesystem;

namespace {

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"bg.bmp", "prg.bmp", "btn.ico"}) std::ofstream(folder / name) << "x";
    front.natural[(folder / "bg.bmp").string()] = {640, 480};
    front.natural[(folder / "prg.bmp").string()] = {32, 32};
    ui::SetFrontEnd(&front);
    Skin_c::DeleteInstance();
  }
  void TearDown() override {
    Skin_c::DeleteInstance();
    ui::SetMainWindow(nullptr);
    ui::SetFrontEnd(nullptr);
  }
  Skin_c& Skin() { return Skin_c::Instance(); }
  std::string Folder() const { return folder.string(); }

  testsupport::TempFolder scratch{"velmora-skin"};
  fs::path folder = scratch.Path();
  test::FakeFront front;
};

TEST_F(SkinTest, AnyMissingFileGivesTheReinstallMessageAndFalse) {
  for (const char* missing : {"bg.bmp", "prg.bmp", "btn.ico"}) {
    SCOPED_TRACE(missing);
    Skin_c::DeleteInstance();
    front.messages.clear();
    fs::remove(folder / missing);
    EXPECT_FALSE(Skin().SetSkinFolder(Folder()));
    EXPECT_TRUE(Skin().FilesMissing());
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_EQ(front.messages[0].text,
              "One or more skin-files are missing from \"" + Folder() + "\".\nPlease reinstall Velmora Online.");
    EXPECT_EQ(front.messages[0].buttons, ui::Buttons::Ok);
    std::ofstream(folder / missing) << "x";
  }
  // All three back: no message.
  Skin_c::DeleteInstance();
  front.messages.clear();
  EXPECT_TRUE(Skin().SetSkinFolder(Folder()));
  EXPECT_FALSE(Skin().FilesMissing());
  EXPECT_TRUE(front.messages.empty());
}

TEST_F(SkinTest, NothingIsLoadedUntilAskedAndEachImageOnce) {
  ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
  EXPECT_TRUE(front.loads.empty());

  const ui::Image* bg = Skin().Background({0, 0, 790, 570});
  ASSERT_NE(bg, nullptr);
  ASSERT_EQ(front.loads.size(), 1u);
  EXPECT_EQ(front.loads[0].path, (folder / "bg.bmp").string());
  EXPECT_EQ(front.loads[0].size, (ui::Size{790, 570}));
  EXPECT_EQ(bg->GetSize(), (ui::Size{790, 570}));

  // Later callers with other rectangles get the same picture, not a new load.
  EXPECT_EQ(Skin().Background({0, 0, 100, 20}), bg);
  EXPECT_EQ(Skin().BackgroundBrush({0, 0, 53, 13}), bg);
  EXPECT_EQ(front.loads.size(), 1u);

  const ui::Image* tex = Skin().Texture();
  const ui::Image* icon = Skin().Icon();
  ASSERT_NE(tex, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(Skin().Texture(), tex);
  EXPECT_EQ(Skin().Icon(), icon);
  ASSERT_EQ(front.loads.size(), 3u);
  EXPECT_EQ(front.loads[1].size, (ui::Size{0, 0}));  // natural size
  EXPECT_TRUE(front.loads[2].icon);
}

TEST_F(SkinTest, EmptyRectangleLoadsTheBackgroundAtNaturalSize) {
  ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
  const ui::Image* bg = Skin().Background({});
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(front.loads.back().size, (ui::Size{0, 0}));
  EXPECT_EQ(bg->GetSize(), (ui::Size{640, 480}));
}

TEST_F(SkinTest, DisplayChangeReloadsOnlyLoadedImagesAtTheMainWindowSize) {
  ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
  ui::Dialog main(0);
  main.MoveWindow({0, 0, 1000, 700});
  ui::SetMainWindow(&main);

  Skin().Background({0, 0, 800, 600});
  const ui::Image* oldBrush = Skin().BackgroundBrush({0, 0, 10, 10});
  Skin().Texture();
  front.loads.clear();

  Skin().ReloadForDisplayChange();
  EXPECT_FALSE(Skin().IsReloading());
  // Background and texture again, the icon that nobody asked for stays unloaded.
  ASSERT_EQ(front.loads.size(), 2u);
  EXPECT_EQ(front.loads[0].path, (folder / "bg.bmp").string());
  EXPECT_EQ(front.loads[0].size, (ui::Size{main.GetClientRect().Width(), main.GetClientRect().Height()}));
  EXPECT_EQ(front.loads[1].path, (folder / "prg.bmp").string());
  EXPECT_FALSE(Skin().IconLoaded());

  // The brush shows the new background, not the deleted one.
  const ui::Image* bg = Skin().Background({});
  const ui::Image* brush = Skin().BackgroundBrush({0, 0, 10, 10});
  EXPECT_EQ(brush, bg);
  EXPECT_EQ(static_cast<const test::FakeImage*>(brush)->size, front.loads[0].size);
  (void)oldBrush;
}

TEST_F(SkinTest, UnloadableImagesGiveNoPicture) {
  ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
  front.failLoads = true;
  EXPECT_EQ(Skin().Background({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(Skin().BackgroundBrush({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(Skin().Texture(), nullptr);
  EXPECT_EQ(Skin().Icon(), nullptr);
}

}  // namespace
