// SPDX-License-Identifier: MIT
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/DisplayDevices.h"
#include "platform/WindowSearch.h"

namespace {

// Points DISPLAY at a name no X server can have, then checks that window and display queries come
// back empty.
TEST(NoDisplay, NothingIsFoundAndNothingBreaks) {
  ::setenv("DISPLAY", ":'no display'", 1);
  int calls = 0;
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow&) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
  // These two return nothing to check: with no display there is no window 42, and the test passes
  // them by getting past both calls.
  platform::BringWindowToFront(42);
  platform::AskWindowToQuit(42);
  EXPECT_TRUE(platform::ListDisplayOutputs().empty());
  auto facts = platform::ReadDisplayFacts();
  EXPECT_TRUE(facts.outputs.empty());
  EXPECT_TRUE(facts.devices.empty());
}

}  // namespace
