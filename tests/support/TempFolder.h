// SPDX-License-Identifier: MIT
#pragma once
// A folder of its own under the system's temporary folder for one test or fixture,
// removed with everything in it when dropped (kept when VELMORA_KEEP_TEST_FILES is set,
// to look at after a failure). The name starts with the prefix given.
//   testsupport::TempFolder dir("velmora-digest");
//   WriteText(dir.Path() / "a.txt", "...");

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (const char* made = ::mkdtemp(tmpl.data())) m_path = made;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty() && !m_keep && !::getenv("VELMORA_KEEP_TEST_FILES")) std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::filesystem::path& Path() const { return m_path; }
  // Leaves the folder on disk when dropped, to look at after a failure.
  void Keep() { m_keep = true; }

 private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

}  // namespace testsupport
