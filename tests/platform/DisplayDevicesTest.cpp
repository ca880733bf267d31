// SPDX-License-Identifier: MIT
// Display outputs against a private Xvfb that the test starts and stops.
#include <gtest/gtest.h>

#include "platform/DisplayDevices.h"
#include "platform/XvfbFixture.h"

using platformtest::XvfbTest;

namespace {

TEST_F(XvfbTest, ListsTheScreenOutputAndItsModes) {
  auto outputs = platform::ListDisplayOutputs();
  ASSERT_FALSE(outputs.empty());
  EXPECT_TRUE(outputs[0].primary);
  ASSERT_FALSE(outputs[0].modes.empty());
  bool found = false;
  for (const auto& m : outputs[0].modes) {
    EXPECT_EQ(m.bitsPerPixel, 32);  // depth 24 is stored in 32 bits per pixel
    found = found || (m.width == 1024 && m.height == 768);
  }
  EXPECT_TRUE(found);
  auto facts = platform::ReadDisplayFacts();
  EXPECT_EQ(facts.depth, 24);
  EXPECT_EQ(facts.outputs.size(), outputs.size());
  for (const auto& d : facts.devices) EXPECT_FALSE(d.name.empty());
}

}  // namespace
