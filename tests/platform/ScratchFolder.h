#pragma once
// A unique folder under the system's temporary folder, removed with everything in it.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_platform {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-platform-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    m_path = made ? made : "";
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace testing_platform
