// SPDX-License-Identifier: MIT
#pragma once
// A Files wrapper for tests: passes every call to the real file system, except the
// operations and paths it was told to fail.
//   testsupport::FaultyFiles ff; ff.Fail(testsupport::FileOp::Move, "/inst/Rename.ini"); platform::SetFs(&ff);

#include <map>
#include <mutex>
#include <string>

#include "platform/Files.h"

namespace testsupport {

using platform::DirEntry;
using platform::FileReader;
using platform::Files;
using platform::RealFiles;

enum class FileOp { Exists, Size, Move, Copy, Delete, RemoveDirectory, ClearReadOnly, CreateDirectory, List, Read, Write, Append, OpenForRead, FreeSpace,
                    IsDirectory, MountPoint, OpenReader, IsSymbolicLink, SetOwnerOnly };
// WriteFile and WriteFileAtomic are both FileOp::Write; Move and Copy check and count both
// of their paths. A failed call sets errno to EACCES. FailReadAfter fails a reader in the
// middle of its file instead.

class FaultyFiles : public Files {
 public:
  explicit FaultyFiles(Files& inner = RealFiles()) : m_inner(inner) {}
  // Fails op on path (a path of "*" fails every path) for the next `times` calls (-1: always).
  void Fail(FileOp op, const std::string& path, int times = -1);
  void Clear();
  int Calls(FileOp op, const std::string& path) const;  // calls seen, failed or not
  void SetFreeSpace(const std::string& pathPrefix, std::uint64_t bytes);
  // Readers opened on path from now on deliver its first `bytes` bytes, then fail.
  void FailReadAfter(const std::string& path, std::uint64_t bytes);

  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::optional<std::uint64_t> Size(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to) override;
  bool Copy(const std::string& from, const std::string& to, bool overwrite) override;
  bool Delete(const std::string& path) override;
  bool RemoveDirectory(const std::string& path) override;
  bool ClearReadOnly(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<DirEntry>& out) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  bool WriteFileAtomic(const std::string& path, const std::string& bytes) override;
  bool WriteFile(const std::string& path, const std::string& bytes) override;
  bool AppendFile(const std::string& path, const std::string& bytes) override;
  bool OpenForRead(const std::string& path) override;
  std::unique_ptr<FileReader> OpenReader(const std::string& path) override;
  bool IsSymbolicLink(const std::string& path) override;
  bool SetOwnerOnly(const std::string& path) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  std::string MountPoint(const std::string& path) override;

 private:
  bool ShouldFail(FileOp op, const std::string& path);
  Files& m_inner;
  mutable std::mutex m_mutex;
  std::map<std::pair<FileOp, std::string>, int> m_fail;
  std::map<std::pair<FileOp, std::string>, int> m_calls;
  std::map<std::string, std::uint64_t> m_freeSpace;
  std::map<std::string, std::uint64_t> m_readLimit;
};

}  // namespace testsupport
