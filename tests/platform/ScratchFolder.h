// SPDX-License-Identifier: MIT
#pragma once
// A unique folder under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/TempFolder.h"

namespace testing_platform {

class ScratchFolder {
 public:
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  // The names in the folder, as the platform layer lists them.
  std::vector<std::string> Names() const {
    std::vector<platform::DirEntry> entries;
    platform::RealFiles().ListDirectory(m_path, entries);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    return names;
  }

 private:
  testsupport::TempFolder m_folder{"velmora-platform"};
  std::string m_path = m_folder.Path().string();
};

}  // namespace testing_platform
