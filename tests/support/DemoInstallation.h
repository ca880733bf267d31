// SPDX-License-Identifier: MIT
#pragma once
// A demo installation (tools/demo/make_demo.py) for the tests that run the launcher or
// its main window in one, and the demo world's servers for it (tools/demoworld).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testsupport {

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A demo installation made once per launcher build (and generator) and copied for each
// test: making one signs the checksum list, which takes seconds.
inline std::string TemplateInstallation() {
  std::string key;
  std::vector<std::string> inputs{VELMORA_EXE, std::string(VELMORA_SOURCE_DIR) + "/tools/demo/make_demo.py",
                                  std::string(VELMORA_SOURCE_DIR) + "/tools/demoworld/demo_files.py"};
#ifdef VELMORA_WX_MODULE
  // The installation holds the window modules too.
  inputs.push_back(VELMORA_WX_MODULE);
  inputs.push_back(VELMORA_WX_WEB_MODULE);
#endif
  for (const std::string& f : inputs) {
    struct stat st {};
    if (stat(f.c_str(), &st) != 0) return {};
    key += std::to_string(st.st_mtime) + "-" + std::to_string(st.st_size) + "-";
  }
  const std::string folder = std::string(VELMORA_BINARY_DIR) + "/test-demo-cache";
  const std::string cache = folder + "/" + key + "demo";
  if (std::filesystem::exists(cache + "/Velmora.exe")) return cache;
  // One maker at a time across the test processes: every run of the generator makes the
  // build folder's demo key pair anew, so two at once can sign with the other's key, and
  // the broken copy would stay in the cache.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  const int lock = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return {};
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  if (std::filesystem::exists(cache + "/Velmora.exe")) return cache;  // made while this one waited
  const std::string tmp = cache + ".tmp" + std::to_string(::getpid());
  std::string cmd = "python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/demo/make_demo.py") + " --launcher " +
                    Quote(VELMORA_EXE) + " --build " + Quote(VELMORA_BINARY_DIR) + " " + Quote(tmp) + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::error_code ec;
  std::filesystem::rename(tmp, cache, ec);  // another test may have won the race: use its copy
  if (ec) std::filesystem::remove_all(tmp, ec);
  return std::filesystem::exists(cache + "/Velmora.exe") ? cache : std::string();
}

// A copy of the demo installation for one test, at inst in a temporary folder of its own
// (root), which the test may also use for its scripts and transcripts.
class DemoCopy {
 public:
  explicit DemoCopy(const std::string& prefix) : m_folder(prefix) {
    m_template = TemplateInstallation();
    if (m_template.empty() || m_folder.Path().empty()) return;
    root = m_folder.Path().string();
    inst = root + "/inst";
    m_ok = Restore();
  }
  // False when the demo installation could not be made or copied.
  bool Ok() const { return m_ok; }
  // Puts the installation back as it was made, for tests that damage it case by case.
  bool Restore() {
    std::error_code ec;
    std::filesystem::remove_all(inst, ec);
    std::filesystem::copy(m_template, inst, std::filesystem::copy_options::recursive, ec);
    return !ec;
  }

  std::string root, inst;

 private:
  TempFolder m_folder;
  std::string m_template;
  bool m_ok = false;
};

}  // namespace testsupport
