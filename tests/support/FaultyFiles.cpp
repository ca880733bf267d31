// SPDX-License-Identifier: MIT
#include "support/FaultyFiles.h"

#include <cerrno>

namespace testsupport {

// Puts scripted faults in front of a wrapped file system. A file operation first goes through
// ShouldFail, which counts the call and looks for a matching rule; with none it is handed to the
// inner Files, otherwise it reports failure and the inner object is not asked to act. Readers and
// free space have tables of their own, consulted after that check. One mutex guards the tables,
// and since ShouldFail takes it itself, no caller may already hold it.
void FaultyFiles::Fail(FileOp op, const std::string& path, int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A stored zero would fail forever, because ShouldFail counts down positive numbers only; so
  // zero removes the rule instead.
  if (times == 0) {
    m_fail.erase({op, path});
    return;
  }
  m_fail[{op, path}] = times;
}

void FaultyFiles::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fail.clear();
  m_calls.clear();
  m_freeSpace.clear();
}

int FaultyFiles::Calls(FileOp op, const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Sums over every path seen for op. A Move or Copy between two different paths adds two to this
  // total, one for each end.
  if (path == "*") {
    int total = 0;
    for (const auto& [key, count] : m_calls)
      if (key.first == op) total += count;
    return total;
  }
  auto it = m_calls.find({op, path});
  return it == m_calls.end() ? 0 : it->second;
}

void FaultyFiles::SetFreeSpace(const std::string& pathPrefix, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_freeSpace[pathPrefix] = bytes;
}

// The call is counted before the rules are looked up, so Calls includes the failed ones. Only the
// rule that matches first is used up: while an exact rule applies, the count of a "*" rule stays
// as it is.
bool FaultyFiles::ShouldFail(FileOp op, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_calls[{op, path}];
  // A rule for the exact path wins over one for every path.
  for (const std::string& key : {path, std::string("*")}) {
    auto it = m_fail.find({op, key});
    if (it == m_fail.end()) continue;
    // With times = 2 the first call leaves 1, the second reaches 0, drops the rule and still
    // fails, and the third passes. A rule of -1 is never counted down.
    if (it->second > 0 && --it->second == 0) m_fail.erase(it);
    errno = EACCES;
    return true;
  }
  return false;
}

bool FaultyFiles::Exists(const std::string& path) {
  return !ShouldFail(FileOp::Exists, path) && m_inner.Exists(path);
}

bool FaultyFiles::IsDirectory(const std::string& path) {
  return !ShouldFail(FileOp::IsDirectory, path) && m_inner.IsDirectory(path);
}

std::optional<std::uint64_t> FaultyFiles::Size(const std::string& path) {
  if (ShouldFail(FileOp::Size, path)) return std::nullopt;
  return m_inner.Size(path);
}

bool FaultyFiles::Move(const std::string& from, const std::string& to) {
  // Both ends count: a test may lock either the source or the destination.
  bool failFrom = ShouldFail(FileOp::Move, from);
  // Asked even when the source has already failed, so both paths are counted and both rules move
  // on. One Move can therefore use up two turns of a "*" rule. Equal paths are asked once.
  bool failTo = from != to && ShouldFail(FileOp::Move, to);
  if (failFrom || failTo) {
    errno = EACCES;
    return false;
  }
  return m_inner.Move(from, to);
}

bool FaultyFiles::Copy(const std::string& from, const std::string& to, bool overwrite) {
  bool failFrom = ShouldFail(FileOp::Copy, from);
  bool failTo = from != to && ShouldFail(FileOp::Copy, to);
  if (failFrom || failTo) {
    errno = EACCES;
    return false;
  }
  return m_inner.Copy(from, to, overwrite);
}

bool FaultyFiles::Delete(const std::string& path) {
  return !ShouldFail(FileOp::Delete, path) && m_inner.Delete(path);
}

bool FaultyFiles::RemoveDirectory(const std::string& path) {
  return !ShouldFail(FileOp::RemoveDirectory, path) && m_inner.RemoveDirectory(path);
}

bool FaultyFiles::ClearReadOnly(const std::string& path) {
  return !ShouldFail(FileOp::ClearReadOnly, path) && m_inner.ClearReadOnly(path);
}

bool FaultyFiles::CreateDirectory(const std::string& path) {
  return !ShouldFail(FileOp::CreateDirectory, path) && m_inner.CreateDirectory(path);
}

bool FaultyFiles::ListDirectory(const std::string& path, std::vector<DirEntry>& out) {
  if (ShouldFail(FileOp::List, path)) {
    // Entries left from an earlier listing must not pass for the result of this failed one.
    out.clear();
    errno = EACCES;
    return false;
  }
  return m_inner.ListDirectory(path, out);
}

std::optional<std::string> FaultyFiles::ReadFile(const std::string& path) {
  if (ShouldFail(FileOp::Read, path)) return std::nullopt;
  return m_inner.ReadFile(path);
}

bool FaultyFiles::WriteFileAtomic(const std::string& path, const std::string& bytes) {
  return !ShouldFail(FileOp::Write, path) && m_inner.WriteFileAtomic(path, bytes);
}

bool FaultyFiles::WriteFile(const std::string& path, const std::string& bytes) {
  return !ShouldFail(FileOp::Write, path) && m_inner.WriteFile(path, bytes);
}

bool FaultyFiles::AppendFile(const std::string& path, const std::string& bytes) {
  return !ShouldFail(FileOp::Append, path) && m_inner.AppendFile(path, bytes);
}

bool FaultyFiles::OpenForRead(const std::string& path) {
  return !ShouldFail(FileOp::OpenForRead, path) && m_inner.OpenForRead(path);
}

namespace {

// Hands out at most `limit` bytes of the inner reader, then fails with EIO. With a limit of 10 and
// reads of 8, the caller gets 8, then 2, then a failure. SizeWhenOpened still reports the inner
// reader's size, so the file seems to break off midway.
class LimitedReader : public FileReader {
 public:
  LimitedReader(std::unique_ptr<FileReader> inner, std::uint64_t limit) : m_inner(std::move(inner)), m_left(limit) {}
  std::optional<std::size_t> Read(void* buffer, std::size_t size) override {
    // This comes before the inner read, so a limit equal to the file's length gives an error where
    // the end of the file would be reported.
    if (m_left == 0) {
      errno = EIO;
      return std::nullopt;
    }
    // The cast loses nothing: m_left is smaller than a size_t value here.
    if (size > m_left) size = static_cast<std::size_t>(m_left);
    std::optional<std::size_t> got = m_inner->Read(buffer, size);
    if (got) m_left -= *got;
    return got;
  }
  std::optional<std::uint64_t> SizeWhenOpened() const override { return m_inner->SizeWhenOpened(); }

 private:
  std::unique_ptr<FileReader> m_inner;
  std::uint64_t m_left;
};

}  // namespace

void FaultyFiles::FailReadAfter(const std::string& path, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readLimit[path] = bytes;
}

std::unique_ptr<FileReader> FaultyFiles::OpenReader(const std::string& path) {
  if (ShouldFail(FileOp::OpenReader, path)) return nullptr;
  std::unique_ptr<FileReader> reader = m_inner.OpenReader(path);
  if (!reader) return nullptr;
  // Locked only now, since ShouldFail has taken and released the same mutex above.
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_readLimit.find(path);
  if (it == m_readLimit.end()) return reader;
  // Each reader gets its own copy of the limit, so a later FailReadAfter leaves open readers
  // alone.
  return std::make_unique<LimitedReader>(std::move(reader), it->second);
}

bool FaultyFiles::IsSymbolicLink(const std::string& path) {
  return !ShouldFail(FileOp::IsSymbolicLink, path) && m_inner.IsSymbolicLink(path);
}

bool FaultyFiles::SetOwnerOnly(const std::string& path) {
  return !ShouldFail(FileOp::SetOwnerOnly, path) && m_inner.SetOwnerOnly(path);
}

std::optional<std::uint64_t> FaultyFiles::FreeSpace(const std::string& path) {
  if (ShouldFail(FileOp::FreeSpace, path)) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The longest matching prefix decides, so "/" can be a default beside "/inst/".
    const std::uint64_t* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& [prefix, bytes] : m_freeSpace) {
      // Prefixes are compared as plain text, not by folder: "/inst" also matches "/installer".
      // With "/" at 100 and "/inst/" at 5, "/inst/a" gives 5 and "/tmp" gives 100. The test of
      // best lets an empty prefix match too.
      if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() >= bestLen)) {
        best = &bytes;
        bestLen = prefix.size();
      }
    }
    // best points into the map, so the value is copied out while the lock is still held.
    if (best) return *best;
  }
  return m_inner.FreeSpace(path);
}

std::string FaultyFiles::MountPoint(const std::string& path) {
  if (ShouldFail(FileOp::MountPoint, path)) return "";
  return m_inner.MountPoint(path);
}

}  // namespace testsupport
