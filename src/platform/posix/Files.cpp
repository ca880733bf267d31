// SPDX-License-Identifier: MIT
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr off_t kReadAheadFrom = 1 << 20;

bool StatPath(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes without losing the errno of an earlier failure.
void CloseKeepErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Writes all of `bytes` to the file opened with `flags` (create, then truncate or append).
bool WriteOpened(const std::string& path, int flags, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return false;
  if (!WriteAll(fd, bytes)) {
    CloseKeepErrno(fd);
    return false;
  }
  return ::close(fd) == 0;
}

// A uniquely named file beside `path`, so the final rename stays on one file system.
int CreateSiblingTemp(const std::string& path, std::string& tempName) {
  auto slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  tempName = folder + "." + base + ".tmpXXXXXX";
  std::vector<char> buf(tempName.begin(), tempName.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd >= 0) tempName.assign(buf.data());
  return fd;
}

void SyncFolderOf(const std::string& path) {
  int dfd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Mode for a freshly written file: the old file's, or what open() would give a new one.
mode_t ModeFor(const std::string& path) {
  struct stat st;
  if (StatPath(path, st)) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Fills a temporary file beside `path` through `fill`; on success the caller renames it.
template <typename Fill>
bool WriteTempWith(const std::string& path, mode_t mode, std::string& tempName, Fill fill) {
  int fd = CreateSiblingTemp(path, tempName);
  if (fd < 0) return false;
  bool ok = fill(fd) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (!ok) {
    CloseKeepErrno(fd);
    int saved = errno;
    ::unlink(tempName.c_str());
    errno = saved;
    return false;
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tempName.c_str());
    errno = saved;
    return false;
  }
  return true;
}

bool WriteTemp(const std::string& path, const std::string& bytes, mode_t mode, std::string& tempName) {
  return WriteTempWith(path, mode, tempName, [&](int fd) { return WriteAll(fd, bytes); });
}

// Streams one open file into another; game files can be far larger than memory wants.
bool CopyData(int from, int to) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buf.data(), static_cast<std::size_t>(n)))) return false;
  }
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string UnescapeMountField(const std::string& s) {
  // mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) && std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The nearest folder at or above path that exists, resolved through symbolic links.
std::string ExistingRealAncestor(const std::string& path) {
  std::string p = FullPath(path);
  if (p.empty()) return "";
  for (;;) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    if (p == "/") return "";
    p = ParentOf(p);
  }
}

// A file mapped into memory and cut short raises SIGBUS at the first touch past its new
// end. While a thread hands such bytes over it holds a guard for them: the fault jumps
// back to the guard; any other SIGBUS goes to whatever handled it before.
struct BusGuard {
  sigjmp_buf jump;
  const unsigned char* from;
  const unsigned char* to;
};
thread_local BusGuard* t_busGuard = nullptr;
struct sigaction g_busBefore;

void OnBus(int, siginfo_t* info, void*) {
  BusGuard* guard = t_busGuard;
  const auto* at = static_cast<const unsigned char*>(info->si_addr);
  if (guard && info->si_code == BUS_ADRERR && at >= guard->from && at < guard->to) siglongjmp(guard->jump, 1);
  // Not ours: the fault comes again on return, under the handling from before.
  ::sigaction(SIGBUS, &g_busBefore, nullptr);
}

void HandleBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa = {};
    sa.sa_sigaction = OnBus;
    // Not blocked in the handler: the jump back does not restore the signal mask (that
    // would cost a system call per piece).
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_busBefore);
  });
}

// Every page of the mapping is in the page cache.
bool Resident(void* mapped, std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  if (::mincore(mapped, size, in.data()) != 0) return false;
  return std::all_of(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; });
}

// use over one mapped piece; false when the file was cut short under it.
bool UseGuarded(const unsigned char* data, std::size_t size, FileReader::MappedUse use, void* context, bool& goOn) {
  BusGuard guard;
  guard.from = data;
  guard.to = data + size;
  if (sigsetjmp(guard.jump, 0) != 0) {
    t_busGuard = nullptr;
    return false;
  }
  t_busGuard = &guard;
  goOn = use(context, data, size);
  t_busGuard = nullptr;
  return true;
}

class DescriptorReader : public FileReader {
 public:
  DescriptorReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  ~DescriptorReader() override { ::close(m_fd); }
  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  std::optional<std::size_t> Read(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::nullopt;
    }
  }
  std::optional<std::uint64_t> SizeWhenOpened() const override { return m_size; }

  MappedRun UseMapped(std::uint64_t size, MappedUse use, void* context) override {
    // Pieces bound what is mapped at once; each is mapped with its pages in place.
    constexpr std::size_t kPiece = 8 << 20;
    MappedRun run;
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    if (start < 0 || start % ::sysconf(_SC_PAGESIZE) != 0) return run;
    HandleBusErrors();
    while (run.used < size && !run.cut && !run.stopped) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - run.used));
      const off_t at = start + static_cast<off_t>(run.used);
      void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, m_fd, at);
      if (p == MAP_FAILED) break;  // the rest is read
      // Only bytes already in memory are worth mapping: from the disk, read() with its
      // read-ahead keeps the disk busier than faults on a mapping do.
      if (!Resident(p, n)) {
        ::munmap(p, n);
        break;
      }
      ::madvise(p, n, MADV_POPULATE_READ);  // one call instead of a fault every few pages
      bool goOn = true;
      run.cut = !UseGuarded(static_cast<const unsigned char*>(p), n, use, context, goOn);
      ::munmap(p, n);
      if (!run.cut) run.used += n;
      run.stopped = !goOn;
    }
    ::lseek(m_fd, start + static_cast<off_t>(run.used), SEEK_SET);
    return run;
  }

 private:
  int m_fd;
  std::uint64_t m_size;
};

class RealFilesImpl : public Files {
 public:
  bool Exists(const std::string& path) override {
    struct stat st;
    return StatPath(path, st);
  }

  bool IsDirectory(const std::string& path) override {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
  }

  std::optional<std::uint64_t> Size(const std::string& path) override {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool Move(const std::string& from, const std::string& to) override {
    struct stat st;
    if (!StatPath(from, st)) return false;
    if (RenameNoReplace(from, to)) return true;
    if (errno != EXDEV || S_ISDIR(st.st_mode)) return false;
    // Another file system: a file moves by copy and delete, as it does between drives.
    if (!Copy(from, to, false)) return false;
    if (::unlink(from.c_str()) != 0) {
      int saved = errno;
      ::unlink(to.c_str());
      errno = saved;
      return false;
    }
    return true;
  }

  bool Copy(const std::string& from, const std::string& to, bool overwrite) override {
    struct stat st;
    if (!StatPath(from, st)) return false;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    struct stat target;
    if (StatPath(to, target)) {
      if (!overwrite) {
        errno = EEXIST;
        return false;
      }
      if (S_ISDIR(target.st_mode)) {
        errno = EISDIR;
        return false;
      }
    }
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // Through a temporary file, so a failed copy never leaves a half-written target.
    std::string temp;
    bool filled = WriteTempWith(to, st.st_mode & 07777, temp, [&](int out) { return CopyData(in, out); });
    CloseKeepErrno(in);
    if (!filled) return false;
    bool ok = overwrite ? ::rename(temp.c_str(), to.c_str()) == 0 : RenameNoReplace(temp, to);
    if (!ok) {
      int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return false;
    }
    return true;
  }

  bool Delete(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool RemoveDirectory(const std::string& path) override { return ::rmdir(path.c_str()) == 0; }

  bool ClearReadOnly(const std::string& path) override {
    struct stat st;
    if (!StatPath(path, st)) return false;
    if (st.st_mode & S_IWUSR) return true;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
  }

  bool CreateDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    int saved = errno;
    if (saved == EEXIST && IsDirectory(path)) return true;
    errno = saved;
    return false;
  }

  bool ListDirectory(const std::string& path, std::vector<DirEntry>& out) override {
    out.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      DirEntry entry;
      entry.name = e->d_name;
      if (e->d_type == DT_DIR) {
        entry.isDirectory = true;
      } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        entry.isDirectory = IsDirectory(prefix + entry.name);
      }
      out.push_back(std::move(entry));
    }
    ::closedir(dir);
    // readdir order depends on the file system; callers and tests want a stable one.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
  }

  std::optional<std::string> ReadFile(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      CloseKeepErrno(fd);
      return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      errno = EISDIR;
      return std::nullopt;
    }
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        CloseKeepErrno(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  bool WriteFileAtomic(const std::string& path, const std::string& bytes) override {
    if (IsDirectory(path)) {
      errno = EISDIR;
      return false;
    }
    std::string temp;
    if (!WriteTemp(path, bytes, ModeFor(path), temp)) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return false;
    }
    SyncFolderOf(path);
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& bytes) override {
    return WriteOpened(path, O_TRUNC, bytes);
  }

  bool AppendFile(const std::string& path, const std::string& bytes) override {
    return WriteOpened(path, O_APPEND, bytes);
  }

  bool OpenForRead(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    if (!ok) errno = EISDIR;
    return ok;
  }

  std::unique_ptr<FileReader> OpenReader(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) errno = EISDIR;
      CloseKeepErrno(fd);
      return nullptr;
    }
    // Whole files are read front to back: let the kernel read ahead generously. A small
    // file is read by its first read anyway; the call would only cost time.
    if (st.st_size >= kReadAheadFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<DescriptorReader>(fd, static_cast<std::uint64_t>(st.st_size));
  }

  bool IsSymbolicLink(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool SetOwnerOnly(const std::string& path) override { return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    // A download target need not exist yet: ask about the folder that will hold it.
    std::string real = ExistingRealAncestor(path);
    if (real.empty()) return std::nullopt;
    struct statvfs vfs;
    if (::statvfs(real.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
  }

  std::string MountPoint(const std::string& path) override {
    std::string real = ExistingRealAncestor(path);
    if (real.empty()) return "";
    std::string best;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      // id parent major:minor root mount-point ...
      std::istringstream fields(line);
      std::string id, parent, dev, root, mount;
      if (!(fields >> id >> parent >> dev >> root >> mount)) continue;
      mount = UnescapeMountField(mount);
      if (IsUnder(real, mount) && mount.size() >= best.size()) best = mount;
    }
    if (best.empty()) {
      // No mountinfo (a restricted /proc): walk up while the device stays the same.
      struct stat st;
      if (!StatPath(real, st)) return "";
      best = real;
      while (best != "/") {
        std::string up = ParentOf(best);
        struct stat ust;
        if (!StatPath(up, ust) || ust.st_dev != st.st_dev) break;
        best = up;
      }
    }
    if (best.back() != '/') best += '/';
    return best;
  }
};

std::atomic<Files*> g_fs{nullptr};

}  // namespace

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

Files& RealFiles() {
  static RealFilesImpl real;
  return real;
}

Files& Fs() {
  Files* fs = g_fs.load(std::memory_order_acquire);
  return fs ? *fs : RealFiles();
}

void SetFs(Files* fs) { g_fs.store(fs, std::memory_order_release); }

std::string WorkingFolder() {
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  if (exe.empty()) return "";
  return ParentOf(exe);
}

std::string TempFolder() {
  const char* tmp = ::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return "";
  std::string absolute = path;
  if (path[0] != '/') {
    std::string cwd = WorkingFolder();
    if (cwd.empty()) return "";
    absolute = cwd + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < absolute.size()) {
    std::size_t j = absolute.find('/', i);
    if (j == std::string::npos) j = absolute.size();
    std::string part = absolute.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  // A folder written with its separator keeps it, as _fullpath does.
  if (absolute.back() == '/') out += '/';
  return out;
}

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return "";
  std::string start = path;
  if (path[0] != '/') {
    const std::string cwd = WorkingFolder();
    if (cwd.empty()) return "";
    start = cwd + "/" + path;
  }
  // The parts still to walk, the next one last; a link puts its target's parts back.
  std::vector<std::string> todo;
  auto push = [&todo](const std::string& p) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(start);
  std::string done;      // resolved so far, "" for the root
  bool missing = false;  // done does not exist: the rest cannot be a link
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // done has no links left in it, so its parent is its text's parent.
      const std::size_t slash = done.find_last_of('/');
      done = slash == std::string::npos ? "" : done.substr(0, slash);
      if (missing) {
        struct stat st;
        missing = ::lstat(done.empty() ? "/" : done.c_str(), &st) != 0;
      }
      continue;
    }
    const std::string next = done + "/" + part;
    if (!missing) {
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return "";
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        // The system gives up after 40 links in one lookup.
        if (++links > 40) return "";
        std::vector<char> target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX);
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return "";
        const std::string to(target.data(), static_cast<std::size_t>(n));
        if (!to.empty() && to[0] == '/') done.clear();
        push(to);
        continue;
      }
    }
    done = next;
  }
  return done.empty() ? "/" : done;
}

std::string NativePath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool ChangeWorkingFolder(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace platform
