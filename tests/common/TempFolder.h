#pragma once
// A folder of its own under the system's temporary folder for one test or fixture,
// removed with everything in it when dropped. The name starts with the prefix given.
//   testcommon::TempFolder dir("velmora-digest");
//   WriteText(dir.Path() / "a.txt", "...");

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testcommon {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (const char* made = ::mkdtemp(tmpl.data())) m_path = made;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace testcommon
