// SPDX-License-Identifier: MIT
#pragma once
// What the fuzz targets share: an in-memory file system under a root that does not exist
// on disk (so nothing a target does can reach the machine's files or start a program), a
// clock whose sleeps return at once, and a front end that answers every question.
//   static fuzz::Sandbox& box = fuzz::Sandbox::Get();
//   box.files.Reset(); box.files.Put(box.Data() + "Site.ini", text);

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "platform/Files.h"

namespace fuzz {

// The root of the installation the targets see. It must not exist on the real disk.
inline constexpr const char* kRoot = "/velmora-fuzz-root/";

class MemoryFiles : public platform::Files {
 public:
  void Reset();  // no files; the installation's folders exist
  void Put(const std::string& path, const std::string& bytes);
  const std::string* Get(const std::string& path) const;  // null when there is no such file
  void AddFolder(const std::string& path);

  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::optional<std::uint64_t> Size(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to) override;
  bool Copy(const std::string& from, const std::string& to, bool overwrite) override;
  bool Delete(const std::string& path) override;
  bool RemoveDirectory(const std::string& path) override;
  bool ClearReadOnly(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<platform::DirEntry>& out) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  bool WriteFileAtomic(const std::string& path, const std::string& bytes) override;
  bool WriteFile(const std::string& path, const std::string& bytes) override;
  bool AppendFile(const std::string& path, const std::string& bytes) override;
  bool OpenForRead(const std::string& path) override;
  std::unique_ptr<platform::FileReader> OpenReader(const std::string& path) override;
  bool IsSymbolicLink(const std::string& path) override;  // there are none
  bool SetOwnerOnly(const std::string& path) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  std::string MountPoint(const std::string& path) override;

 private:
  static std::string Clean(const std::string& path);  // no trailing '/', no "//"
  bool ParentExists(const std::string& path) const;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_files;
  std::set<std::string> m_folders;
};

class Sandbox {
 public:
  // Installs the file system, clock, front end and a silent error log, once per process.
  static Sandbox& Get();

  // The installation's folders, as the launcher finds them under kRoot.
  std::string Root() const { return kRoot; }
  std::string Client() const { return std::string(kRoot) + "client/"; }
  std::string Prefs() const { return Client() + "Prefs/"; }
  std::string Data() const { return std::string(kRoot) + "cd_image/data/launcher/"; }

  MemoryFiles files;
  testsupport::FakeClock clock;

 private:
  Sandbox();
};

// Stops the target with a report when a property of the code does not hold.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
