#pragma once
// A throw-away folder for one test, removed at the end.

#include <filesystem>
#include <string>

#include "common/Files.h"
#include "common/TempFolder.h"

namespace apptest {

class TempDir {
 public:
  const std::filesystem::path& Path() const { return m_folder.Path(); }
  std::string Str() const { return Path().string(); }

 private:
  testcommon::TempFolder m_folder{"velmora-app"};
};

using testcommon::ReadText;
using testcommon::WriteText;

}  // namespace apptest
