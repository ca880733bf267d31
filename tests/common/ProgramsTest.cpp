// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/ErrorLog.h"
#include "common/InstallTest.h"
#include "common/Programs.h"

using apptest::ReadText;
using commontest::InstallTest;
namespace fs = std::filesystem;

namespace {

// Checks that starting a program that does not exist returns normally to the caller and leaves the
// whole command line, arguments included, in Velmora.err.
TEST_F(InstallTest, StartProgramFailureIsOnlyLogged) {
  fs::current_path(m_dir.Path());
  StartProgram("no-such-program-velmora-test 1 2");
  EXPECT_NE(ReadText(m_dir.Path() / "Velmora.err").find("Could not start program: no-such-program-velmora-test 1 2"),
            std::string::npos);
}

}  // namespace
