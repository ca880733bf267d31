// SPDX-License-Identifier: MIT
// Velmora.exe --version and --help: answered before anything else, so help2man and a
// packager's checks can run them outside any installation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

namespace {

struct InformationCase {
  const char* name;
  std::string words;
  int status;           // the exit status
  std::string output;   // what standard output starts with
};

TEST(InformationRun, VersionAndHelpOnlyAsTheFirstWordAndOutsideAnyInstallation) {
  const std::string version = std::string("Velmora.exe (Velmora Online launcher) ") + VELMORA_VERSION + "\n";
  const std::vector<InformationCase> cases = {
      {"version", "--version", 0, version},
      {"help", "--help", 0, "Usage: Velmora.exe [WORD] [/BackupPath PATH] [/Automation]\n"},
      {"version before other words", "--version nonda", 0, version},
      // Elsewhere it is what it was: the launcher starts, and here finds no installation.
      {"version as a later word", "nonda --version", 134, "Unable to find the root of the Velmora installation!\n"},
  };
  for (const InformationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir("velmora-information");
    ASSERT_FALSE(dir.Path().empty());
    const std::string cmd = "cd '" + dir.Path().string() + "' && env -u VELMORA VELMORA_UI=headless '" + VELMORA_EXE +
                            "' " + c.words + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string out = ReadText(dir.Path() / "out.txt");
    EXPECT_EQ(out.substr(0, c.output.size()), c.output) << out;
    if (c.status == 0) {
      EXPECT_EQ(ReadText(dir.Path() / "err.txt"), "");
      // Nothing of an installation was touched or made.
      EXPECT_EQ(std::vector<std::string>(), [&] {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
          if (e.path().filename() != "out.txt" && e.path().filename() != "err.txt") left.push_back(e.path().filename());
        return left;
      }());
    }
  }
}

}  // namespace
