// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "skin/FakeFront.h"
#include "skin/Skin_c.h"
#include "support/TempFolder.h"
#include "ui/Dialog.h"

namespace fs = std::filesystem;

namespace {

// Tests how Skin_c finds, loads, keeps and reloads the three skin images, with a front end that
// records instead of drawing. SetUp writes small image headers into a temporary folder, and each
// test passes that folder to SetSkinFolder() before it asks for pictures. The results are then
// read from what front recorded: messages, loads and log lines. The skin is one shared instance
// that remembers its pictures and its failures, so it is deleted around each test and again inside
// the loops that need a fresh one. scratch must stay declared before folder, which is initialised
// from it.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteImageHeader((folder / "bg.bmp").string(), 640, 480, false);
    test::WriteImageHeader((folder / "prg.bmp").string(), 32, 32, false);
    test::WriteImageHeader((folder / "btn.ico").string(), 32, 32, true);
    front.natural[(folder / "bg.bmp").string()] = {640, 480};
    front.natural[(folder / "prg.bmp").string()] = {32, 32};
    ui::SetFrontEnd(&front);
    Skin_c::DeleteInstance();
  }
  void TearDown() override {
    Skin_c::DeleteInstance();
    // The display-change test registers a dialog that lives on its own stack, so the pointer must
    // not carry over into the next test.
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
    // A fresh instance and an empty message list for each file make the count of exactly one
    // message below belong to this file alone.
    Skin_c::DeleteInstance();
    front.messages.clear();
    fs::remove(folder / missing);
    EXPECT_FALSE(Skin().SetSkinFolder(Folder()));
    EXPECT_TRUE(Skin().FilesMissing());
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_EQ(front.messages[0].text,
              "One or more skin-files are missing from \"" + Folder() + "\".\nPlease reinstall Velmora Online.");
    EXPECT_EQ(front.messages[0].buttons, ui::Buttons::Ok);
    // Any content will do: after the loop SetSkinFolder() returns true with all three files
    // holding just "x", so it checks that the files exist and leaves their content to the loading.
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
  // The first caller's rectangle fixes the size: 790 x 570 is asked for although the file is 640 x
  // 480.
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
  // An empty rectangle is passed on as size 0 x 0, which the front end takes as a request for the
  // natural size, here the 640 x 480 registered in SetUp.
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
  // Forgets the first loads, so that entries 0 and 1 below can only come from the reload.
  front.loads.clear();

  Skin().ReloadForDisplayChange();
  EXPECT_FALSE(Skin().IsReloading());
  // Background and texture again, the icon that nobody asked for stays unloaded.
  ASSERT_EQ(front.loads.size(), 2u);
  EXPECT_EQ(front.loads[0].path, (folder / "bg.bmp").string());
  // The new size comes from the main window's client rectangle, not from the 800 x 600 of the
  // first request, and is read from the dialog because the client area need not equal the 1000 x
  // 700 window.
  EXPECT_EQ(front.loads[0].size, (ui::Size{main.GetClientRect().Width(), main.GetClientRect().Height()}));
  EXPECT_EQ(front.loads[1].path, (folder / "prg.bmp").string());
  // Asks IconLoaded() and not Icon(), since Icon() would load the picture and spoil the check.
  EXPECT_FALSE(Skin().IconLoaded());

  // The brush shows the new background, not the deleted one.
  const ui::Image* bg = Skin().Background({});
  const ui::Image* brush = Skin().BackgroundBrush({0, 0, 10, 10});
  EXPECT_EQ(brush, bg);
  // The size tells the new picture from the old one. Comparing with oldBrush would prove nothing,
  // because a new image may be given the address of a deleted one. The cast holds because the
  // recording front end makes the images.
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
  // Logged once each; later paints do not try again.
  const std::vector<std::string> once = front.logged;
  // Four requests give three lines: the background and its brush share one picture, so they also
  // share one failed attempt.
  EXPECT_EQ(once.size(), 3u) << ::testing::PrintToString(once);
  EXPECT_EQ(once.at(0), "Skin image '" + (folder / "bg.bmp").string() + "' could not be loaded; it is not shown");
  Skin().Background({0, 0, 10, 10});
  Skin().Texture();
  Skin().Icon();
  EXPECT_EQ(front.logged, once);
  EXPECT_EQ(front.loads.size(), 3u);
}

// The toolkit allocates whatever a header claims (30000 x 30000 pixels brought up its
// assertion dialog again after every Continue): such an image is refused and logged
// before the front end sees it.
TEST_F(SkinTest, ImagesBeyondTheBoundsAreRefusedBeforeLoading) {
  // Each row breaks one bound or just meets it. 8193 x 10 is one pixel too wide though small in
  // all; 8000 x 8000 passes the side limit but its 64000000 pixels exceed the total; a height of
  // -8000 is judged and logged as 8000. 8192 x 4608 is exactly 37748736 pixels and is still
  // accepted. An empty logged text marks the accepted row.
  struct Row {
    const char* file;
    std::int32_t w, h;
    bool icon;
    std::string logged;  // after the path
  } rows[] = {
      {"bg.bmp", 30000, 30000, false, "claims 30000 x 30000 pixels, more than 8192 a side or 37748736 in all"},
      {"bg.bmp", 8193, 10, false, "claims 8193 x 10 pixels, more than 8192 a side or 37748736 in all"},
      {"bg.bmp", 8000, -8000, false, "claims 8000 x 8000 pixels, more than 8192 a side or 37748736 in all"},
      {"prg.bmp", 40000, 2, false, "claims 40000 x 2 pixels, more than 8192 a side or 37748736 in all"},
      {"btn.ico", 20000, 32, true, "claims 20000 x 32 pixels, more than 8192 a side or 37748736 in all"},
      {"bg.bmp", 8192, 4608, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file + std::string(" ") + std::to_string(r.w));
    Skin_c::DeleteInstance();
    front.loads.clear();
    front.logged.clear();
    test::WriteImageHeader((folder / r.file).string(), r.w, r.h, r.icon);
    // Succeeds for oversized images too, as the bounds are applied only when a picture is asked
    // for.
    ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
    const ui::Image* image = r.icon ? Skin().Icon() : std::string(r.file) == "bg.bmp" ? Skin().Background({}) : Skin().Texture();
    if (r.logged.empty()) {
      EXPECT_NE(image, nullptr);
      EXPECT_EQ(front.loads.size(), 1u);
      EXPECT_TRUE(front.logged.empty()) << ::testing::PrintToString(front.logged);
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_TRUE(front.loads.empty()) << "decoded anyway";
      EXPECT_EQ(front.logged,
                std::vector<std::string>{"Skin image '" + (folder / r.file).string() + "' " + r.logged + "; it is not shown"});
    }
    test::WriteImageHeader((folder / r.file).string(), 32, 32, r.icon);
  }
  // A file that is no such image at all.
  Skin_c::DeleteInstance();
  front.logged.clear();
  // Opening the stream cuts the old header away, so the file is present but has no bitmap
  // signature.
  std::ofstream(folder / "prg.bmp") << "not a bitmap";
  ASSERT_TRUE(Skin().SetSkinFolder(Folder()));
  EXPECT_EQ(Skin().Texture(), nullptr);
  EXPECT_EQ(front.logged, std::vector<std::string>{"Skin image '" + (folder / "prg.bmp").string() +
                                                   "' is not a BMP file; it is not shown"});
}

}  // namespace
