// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the skinned controls' tests: a skin folder with a background, a progress
// texture and a button icon, on a front end that only records.

#include <gtest/gtest.h>

#include <filesystem>

#include "skin/FakeFront.h"
#include "skin/Skin_c.h"
#include "support/TempFolder.h"

namespace skintest {

// Each test starts with a fresh skin on the recording front end.
class SkinnedControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteImageHeader((folder / "bg.bmp").string(), 640, 480, false);
    test::WriteImageHeader((folder / "prg.bmp").string(), 32, 32, false);
    test::WriteImageHeader((folder / "btn.ico").string(), 32, 32, true);
    front.natural[(folder / "prg.bmp").string()] = {32, 20};
    ui::SetFrontEnd(&front);
    Skin_c::DeleteInstance();
    ASSERT_TRUE(Skin_c::Instance().SetSkinFolder(folder.string()));
  }
  void TearDown() override {
    Skin_c::DeleteInstance();
    ui::SetFrontEnd(nullptr);
  }
  testsupport::TempFolder scratch{"velmora-skinctl"};
  std::filesystem::path folder = scratch.Path();
  test::FakeFront front;
};

}  // namespace skintest
