// SPDX-License-Identifier: MIT
#pragma once
// One wx front end on a private X server for the whole test binary (wx starts once per
// process). Register it from the test file:
//   static auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

#include <gtest/gtest.h>

#include <memory>

#include "support/Wait.h"  // PumpUntil, PumpFor
#include "support/Xvfb.h"
#include "ui/FrontEnd.h"
#include "frontends/wx/WxFrontEnd.h"

namespace test {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_x = std::make_unique<XvfbSession>(1024, 768);
    ASSERT_TRUE(m_x->Ok()) << m_x->Error();
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    m_fe = CreateWxFrontEnd(argc, argv);
    ASSERT_NE(m_fe, nullptr) << "the wx front end did not start on " << m_x->Display();
    ui::SetFrontEnd(m_fe.get());
  }
  void TearDown() override {
    ui::SetFrontEnd(nullptr);
    m_fe.reset();
    m_x.reset();
  }

 private:
  std::unique_ptr<XvfbSession> m_x;
  std::unique_ptr<ui::FrontEnd> m_fe;
};

}  // namespace test
