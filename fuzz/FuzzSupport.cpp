// SPDX-License-Identifier: MIT
#include "FuzzSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "support/StubFrontEnd.h"
#include "upkeep/UpkeepState.h"
#include "support/ProcessState.h"

namespace fuzz {

// Keeps a whole file system in two containers, a map from path to bytes and a set of folder paths,
// and installs it with a fake clock and front end for the fuzz targets. Paths pass through Clean
// before they are looked up or stored, so "/a//b/" and "/a/b" name the same entry. The public
// operations on the containers take the one mutex, which is not recursive, so they must not call
// each other while holding it. Sandbox connects all this to the program's globals on the first
// call of Get, which must come before a target runs launcher code.
std::string MemoryFiles::Clean(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Reads m_folders without locking, so the caller must hold the mutex. For "/a/b.txt" it looks up
// "/a"; a name without a slash, or one directly under "/", counts as having a parent.
bool MemoryFiles::ParentExists(const std::string& path) const {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  return m_folders.count(path.substr(0, slash)) != 0;
}

void MemoryFiles::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files.clear();
  m_folders.clear();
  // Every folder on the way to the installation's own folders.
  for (const char* f : {"", "client", "client/Prefs", "cd_image", "cd_image/data", "cd_image/data/launcher"}) {
    std::string path = Clean(std::string(kRoot) + f);
    // Adds each ancestor: for "/velmora-fuzz-root/client/Prefs" these are "/velmora-fuzz-root" and
    // "/velmora-fuzz-root/client". The search starts at 1 to skip the leading slash.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
      m_folders.insert(path.substr(0, at));
    m_folders.insert(path);
  }
}

// Unlike WriteFile, stores the file without asking for a parent folder, so a target can set up its
// input freely.
void MemoryFiles::Put(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[Clean(path)] = bytes;
}

// The pointer leads into the map and is used after the lock is gone. It lasts until that file is
// deleted, moved or reset, and a later write changes the text behind it.
const std::string* MemoryFiles::Get(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(Clean(path));
  return it == m_files.end() ? nullptr : &it->second;
}

// Adds this one folder and not the ones above it.
void MemoryFiles::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_folders.insert(Clean(path));
}

bool MemoryFiles::Exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string p = Clean(path);
  return m_files.count(p) || m_folders.count(p);
}

bool MemoryFiles::IsDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_folders.count(Clean(path)) != 0;
}

std::optional<std::uint64_t> MemoryFiles::Size(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(Clean(path));
  if (it == m_files.end()) return std::nullopt;
  return it->second.size();
}

bool MemoryFiles::Move(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string f = Clean(from), t = Clean(to);
  auto it = m_files.find(f);
  // Moves files only and does not overwrite, so moving a file onto itself fails too.
  if (it == m_files.end() || m_files.count(t) || m_folders.count(t) || !ParentExists(t)) return false;
  // The bytes must be taken out before the erase, which invalidates the iterator.
  std::string bytes = std::move(it->second);
  m_files.erase(it);
  m_files[t] = std::move(bytes);
  return true;
}

bool MemoryFiles::Copy(const std::string& from, const std::string& to, bool overwrite) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string f = Clean(from), t = Clean(to);
  auto it = m_files.find(f);
  if (it == m_files.end() || m_folders.count(t) || !ParentExists(t)) return false;
  if (!overwrite && m_files.count(t)) return false;
  m_files[t] = it->second;
  return true;
}

bool MemoryFiles::Delete(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files.erase(Clean(path)) != 0;
}

bool MemoryFiles::RemoveDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string p = Clean(path);
  if (!m_folders.count(p)) return false;
  // The slash at the end keeps a neighbour out of the match: "/a/bc" does not make "/a/b" count as
  // filled.
  const std::string prefix = p + "/";
  for (const auto& [name, bytes] : m_files)
    if (name.compare(0, prefix.size(), prefix) == 0) return false;
  for (const std::string& folder : m_folders)
    if (folder.compare(0, prefix.size(), prefix) == 0) return false;
  m_folders.erase(p);
  return true;
}

// There is no read-only flag here, so it succeeds for whatever exists. Exists takes the lock
// itself.
bool MemoryFiles::ClearReadOnly(const std::string& path) { return Exists(path); }

// Creates one level only; a folder that is already there counts as success, a file of that name as
// failure.
bool MemoryFiles::CreateDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string p = Clean(path);
  if (m_folders.count(p)) return true;
  if (m_files.count(p) || !ParentExists(p)) return false;
  m_folders.insert(p);
  return true;
}

bool MemoryFiles::ListDirectory(const std::string& path, std::vector<platform::DirEntry>& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Cleared first, so a failed listing leaves no old entries behind.
  out.clear();
  const std::string p = Clean(path);
  if (!m_folders.count(p)) return false;
  const std::string prefix = p == "/" ? p : p + "/";
  // The map puts files and folders into one order by name, so the same content lists the same way
  // on each run.
  std::map<std::string, bool> entries;
  // Only direct children count: under "/a/" the file "/a/x" is listed as "x", while "/a/b/y" has a
  // further slash and is left out.
  for (const auto& [name, bytes] : m_files)
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
      entries[name.substr(prefix.size())] = false;
  // The length test keeps "/" from being listed as a nameless child of itself.
  for (const std::string& folder : m_folders)
    if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
        folder.find('/', prefix.size()) == std::string::npos)
      entries[folder.substr(prefix.size())] = true;
  for (const auto& [name, isDirectory] : entries) out.push_back({name, isDirectory});
  return true;
}

std::optional<std::string> MemoryFiles::ReadFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(Clean(path));
  if (it == m_files.end()) return std::nullopt;
  return it->second;
}

// WriteFile replaces the bytes under the lock, so other callers cannot see a half-written file and
// no temporary file is needed.
bool MemoryFiles::WriteFileAtomic(const std::string& path, const std::string& bytes) { return WriteFile(path, bytes); }

bool MemoryFiles::WriteFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string p = Clean(path);
  if (m_folders.count(p) || !ParentExists(p)) return false;
  m_files[p] = bytes;
  return true;
}

bool MemoryFiles::AppendFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string p = Clean(path);
  if (m_folders.count(p) || !ParentExists(p)) return false;
  // A file that does not exist yet is created empty by the lookup and then appended to.
  m_files[p] += bytes;
  return true;
}

bool MemoryFiles::OpenForRead(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files.count(Clean(path)) != 0;
}

namespace {

// Reads a copy taken at the opening, as a descriptor keeps the file it opened.
class StringReader : public platform::FileReader {
 public:
  explicit StringReader(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::optional<std::size_t> Read(void* buffer, std::size_t size) override {
    // m_at does not pass the size, so the subtraction cannot wrap. Ten bytes read four at a time
    // give 4, 4, 2 and then 0 for the end.
    const std::size_t n = std::min(size, m_bytes.size() - m_at);
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
  }

 private:
  std::string m_bytes;
  std::size_t m_at = 0;
};

}  // namespace

std::unique_ptr<platform::FileReader> MemoryFiles::OpenReader(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(Clean(path));
  if (it == m_files.end()) return nullptr;
  return std::make_unique<StringReader>(it->second);
}

bool MemoryFiles::IsSymbolicLink(const std::string&) { return false; }

bool MemoryFiles::SetOwnerOnly(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files.count(Clean(path)) != 0;
}

// 2^40 bytes, or 1 TiB, whatever the files hold.
std::optional<std::uint64_t> MemoryFiles::FreeSpace(const std::string&) { return std::uint64_t{1} << 40; }

std::string MemoryFiles::MountPoint(const std::string&) { return "/"; }

Sandbox& Sandbox::Get() {
  static Sandbox box;
  return box;
}

Sandbox::Sandbox() {
  struct stat st;
  // The targets' paths must lead nowhere on the machine: a "run" line of Rename.ini is
  // handed to the real process starter.
  if (::stat(kRoot, &st) == 0) {
    std::fprintf(stderr, "fuzz: %s exists on this machine; the targets need it absent\n", kRoot);
    std::abort();
  }
  ::setenv("VELMORA", kRoot, 1);
  files.Reset();
  // The globals receive pointers to members, which stay valid because the one Sandbox is a static
  // object.
  platform::SetFs(&files);
  platform::SetClock(&clock);
  // Static because the pointer handed over below is used after this constructor has returned.
  static testsupport::StubFrontEnd frontEnd;
  ui::SetFrontEnd(&frontEnd);
  SetErrorLogSink([](const std::string&) {});
  testsupport::ResetProcessState();
  upkeep::Settings().launcherFolder = kRoot;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: property does not hold: %s\n", what);
  std::fflush(stderr);
  // Aborting is what a fuzzer notices as a crash, so it keeps the input that led here.
  std::abort();
}

}  // namespace fuzz
