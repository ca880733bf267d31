// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "skin/SkinnedControls.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraEdit_c.h"
#include "ui/Dialog.h"

using skintest::SkinnedControlsTest;

namespace {

TEST_F(SkinnedControlsTest, TextViewPaintsTheLoadedBackgroundAtItsOrigin) {
  ui::Dialog dlg(102);
  dlg.BuildControls();
  // The main window asked first: the view gets that picture, not one at its own size.
  const ui::Image* bg = Skin_c::Instance().Background({0, 0, 800, 600});
  VelmoraEdit_c view;
  view.Attach(dlg, 1023);
  test::RecordingPainter p;
  EXPECT_TRUE(view.EraseBackground(p, {0, 0, 500, 200}));
  auto copies = p.Of("copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].image, bg);
  EXPECT_EQ(copies[0].rect, (ui::Rect{0, 0, 500, 200}));
  EXPECT_TRUE(view.RedrawAfterScroll());

  test::RecordingPainter plain;
  plain.rasterCaps = false;
  EXPECT_TRUE(view.EraseBackground(plain, {0, 0, 500, 200}));
  EXPECT_TRUE(plain.ops.empty());
}

}  // namespace
