// SPDX-License-Identifier: MIT
// Window search against a private Xvfb that the test starts and stops.
// GoogleTest comes before Xlib, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/WindowSearch.h"
#include "platform/XvfbFixture.h"

using platformtest::XvfbTest;

namespace {

std::vector<platform::TopLevelWindow> AllWindows() {
  std::vector<platform::TopLevelWindow> all;
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow& w) {
    all.push_back(w);
    return true;
  });
  return all;
}

const platform::TopLevelWindow* Find(const std::vector<platform::TopLevelWindow>& all, unsigned long handle) {
  for (const auto& w : all)
    if (w.handle == handle) return &w;
  return nullptr;
}

TEST_F(XvfbTest, FindsWindowsByTitle) {
  Window launcher = MakeWindow("Velmora online - Local version 1.2 \xc3\xa9", "fallback", false);
  Window patcher = MakeWindow(nullptr, "VelmoraPatcher", false);
  auto all = AllWindows();
  ASSERT_NE(Find(all, launcher), nullptr);
  EXPECT_EQ(Find(all, launcher)->title, "Velmora online - Local version 1.2 \xc3\xa9");  // the UTF-8 name wins
  ASSERT_NE(Find(all, patcher), nullptr);
  EXPECT_EQ(Find(all, patcher)->title, "VelmoraPatcher");

  int calls = 0;
  platform::EnumTopLevelWindows([&](const platform::TopLevelWindow&) { return ++calls, false; });
  EXPECT_EQ(calls, 1);  // false ends the enumeration

  // A window manager's client list is the list of top-level windows.
  long list[] = {static_cast<long>(patcher)};
  XChangeProperty(m_display, DefaultRootWindow(m_display), A("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(list), 1);
  XSync(m_display, False);
  all = AllWindows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].handle, patcher);
}

TEST_F(XvfbTest, AsksWindowsToQuitAndToComeForward) {
  Window polite = MakeWindow(nullptr, "Velmora", true);
  Window other = MakeWindow(nullptr, "Velmora", false);
  // This connection plays the window manager, which gets the requests sent to the root.
  XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
  XSync(m_display, False);

  platform::AskWindowToQuit(polite);
  auto msg = NextClientMessage(A("WM_PROTOCOLS"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, polite);
  EXPECT_EQ(static_cast<Atom>(msg->data.l[0]), A("WM_DELETE_WINDOW"));

  platform::AskWindowToQuit(other);
  msg = NextClientMessage(A("_NET_CLOSE_WINDOW"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, other);

  platform::BringWindowToFront(other);
  msg = NextClientMessage(A("_NET_ACTIVE_WINDOW"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->window, other);
}

}  // namespace
