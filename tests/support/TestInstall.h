// SPDX-License-Identifier: MIT
#pragma once
// A throw-away folder for one test, removed at the end.

#include <filesystem>
#include <string>

#include "support/Files.h"
#include "support/TempFolder.h"

namespace apptest {

class TempDir {
 public:
  const std::filesystem::path& Path() const { return m_folder.Path(); }
  std::string Str() const { return Path().string(); }

 private:
  testsupport::TempFolder m_folder{"velmora-app"};
};

using testsupport::ReadText;
using testsupport::WriteText;

}  // namespace apptest
