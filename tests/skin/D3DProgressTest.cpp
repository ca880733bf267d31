// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "common/ProgressColours.h"
#include "common/Timeouts.h"
#include "skin/D3DProgress_t.h"
#include "skin/SkinnedControls.h"
#include "skin/Skin_c.h"
#include "support/ProcessState.h"

using skintest::SkinnedControlsTest;

namespace {

// Checks the progress popup without a window: its painting goes to a recorder that lists each
// copy, and its bar is read back as control state after set-up, start and steps.
TEST_F(SkinnedControlsTest, ProgressPopupTilesTheTextureFromTheTopLeft) {
  D3DProgress_t popup;
  test::RecordingPainter p;
  ASSERT_TRUE(popup.OnPaint(p, {0, 0, 70, 45}));
  // Texture 32 x 20: columns at 0, 32, 64 and rows at 0, 20, 40.
  std::vector<ui::Rect> want;
  // Row by row, the order in which the copies are compared. Edge tiles keep their full size: the
  // last one ends at 96, 60 although the client area ends at 70, 45.
  for (int y : {0, 20, 40})
    for (int x : {0, 32, 64}) want.push_back({x, y, x + 32, y + 20});
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copies[i].rect, want[i]);
    EXPECT_EQ(copies[i].srcX, 0);
    EXPECT_EQ(copies[i].srcY, 0);
  }
}

TEST_F(SkinnedControlsTest, ProgressPopupCopiesOnceWhenTheTextureSizeIsUnknown) {
  // A tile of size zero would never advance the tiling, so a single copy must cover the client
  // area.
  front.natural[(folder / "prg.bmp").string()] = {0, 0};
  D3DProgress_t popup;
  test::RecordingPainter p;
  ASSERT_TRUE(popup.OnPaint(p, {0, 0, 256, 33}));
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rect, (ui::Rect{0, 0, 256, 33}));
}

TEST_F(SkinnedControlsTest, ProgressPopupSetUpUsesTheLauncherColours) {
  testsupport::ResetProcessState();
  D3DProgress_t popup;
  popup.BuildControls();
  popup.SetRange(1027, 0, 50);
  popup.OnInitDialog();
  const ui::ControlState* bar = popup.FindControl(1027);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->barColour, ProgressBarColour);
  EXPECT_EQ(bar->backColour, ProgressBackColour);
  // The 50 set earlier is gone after OnInitDialog; Start supplies the real range.
  EXPECT_EQ(bar->rangeHi, 0);
  EXPECT_EQ(bar->pos, 0);
  popup.Start(7);
  EXPECT_EQ(bar->rangeHi, 7);
  EXPECT_EQ(bar->step, 1);
  popup.StepIt();
  popup.StepIt();
  EXPECT_EQ(bar->pos, 2);
}

}  // namespace
