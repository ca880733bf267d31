// SPDX-License-Identifier: MIT
#pragma once
// Files and folders. Every caller goes through platform::Fs(), so a test can swap in a
// double that fails a chosen operation on a chosen path (CI runs as root, where
// permission tricks cannot make a file "locked").
//   auto& fs = platform::Fs();
//   if (!fs.Move(from, to)) LogError(...);

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
  std::string name;
  bool isDirectory = false;
};

// A file opened for reading piece by piece; closed when destroyed.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Up to size bytes into buffer: how many were read, 0 at the end of the file, nothing
  // when the read failed.
  virtual std::optional<std::size_t> Read(void* buffer, std::size_t size) = 0;
  // The file's size when it was opened, where the reader knows it: a reader that has
  // delivered that many bytes in a short read has met the end without another call.
  virtual std::optional<std::uint64_t> SizeWhenOpened() const { return std::nullopt; }

  // Up to size bytes from where reading stands handed to use in place, mapped into memory
  // instead of copied into a buffer, a piece at a time; the next Read goes on after the
  // bytes handed over. use returns false to stop. A reader hands over none where it
  // cannot map, and stops at bytes not in memory yet (from the disk, read() with its
  // read-ahead is faster): the caller reads the rest. A file cut short while it is mapped
  // ends the run with cut set: the bytes past its new end are gone, touching them is not fatal.
  using MappedUse = bool (*)(void* context, const unsigned char* data, std::size_t size);
  struct MappedRun {
    std::uint64_t used = 0;  // bytes handed to use
    bool cut = false;
    bool stopped = false;
  };
  virtual MappedRun UseMapped(std::uint64_t size, MappedUse use, void* context) {
    (void)size, (void)use, (void)context;
    return {};
  }
};

// Reads until buffer holds size bytes or the file ends, as fread does: how many were
// read (fewer only at the end), nothing when a read failed. A reader may return less
// than it was asked for at any time.
inline std::optional<std::size_t> ReadFull(FileReader& reader, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::optional<std::size_t> n = reader.Read(bytes + done, size - done);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

class Files {
 public:
  virtual ~Files() = default;
  virtual bool Exists(const std::string& path) = 0;           // file or folder
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual std::optional<std::uint64_t> Size(const std::string& path) = 0;
  virtual bool Move(const std::string& from, const std::string& to) = 0;  // fails when `to` exists
  virtual bool Copy(const std::string& from, const std::string& to, bool overwrite) = 0;
  virtual bool Delete(const std::string& path) = 0;            // a file
  virtual bool RemoveDirectory(const std::string& path) = 0;   // an empty folder
  virtual bool ClearReadOnly(const std::string& path) = 0;
  virtual bool CreateDirectory(const std::string& path) = 0;   // one level; true when it exists after
  // Replaces out's content with the folder's entries, sorted by name; no "." or "..".
  virtual bool ListDirectory(const std::string& path, std::vector<DirEntry>& out) = 0;
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;           // whole file, bytes
  // Writes through a temporary file beside path and renames it over path, so a failed
  // write leaves the old file whole.
  virtual bool WriteFileAtomic(const std::string& path, const std::string& bytes) = 0;
  virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;       // create or truncate
  virtual bool AppendFile(const std::string& path, const std::string& bytes) = 0;
  virtual bool OpenForRead(const std::string& path) = 0;  // can the file be opened for reading?
  // Null when the file cannot be opened for reading, or is a folder.
  virtual std::unique_ptr<FileReader> OpenReader(const std::string& path) = 0;
  // The path itself is a symbolic link (where it leads does not matter).
  virtual bool IsSymbolicLink(const std::string& path) = 0;
  // From now on only the owner may read and write the file.
  virtual bool SetOwnerOnly(const std::string& path) = 0;
  // Free bytes for the caller on the file system holding path, and that file system's mount point
  // (ending with '/'). A path that does not exist yet is taken at its nearest existing folder.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) = 0;
  virtual std::string MountPoint(const std::string& path) = 0;
};

// The process-wide file system (real unless a test replaced it).
Files& Fs();
// Replaces the file system; nullptr restores the real one. Not owned.
void SetFs(Files* fs);
Files& RealFiles();

// Paths and folders.
std::string WorkingFolder();     // no trailing separator
std::string ExecutableFolder();  // folder of the running executable, no trailing separator
std::string ExecutablePath();
std::string TempFolder();        // ends with '/'
// Absolute, normalised ("." and ".." resolved lexically); empty on failure.
std::string FullPath(const std::string& path);
// Where path leads on disk: absolute, every symbolic link in it followed (also one in the
// last place, and links to links), "." and ".." taken as the system takes them. A part
// that does not exist yet is judged by its resolved parent: the rest is appended as
// written. Empty when the path cannot be followed (a loop of links, a folder that cannot
// be read). Judge a path from outside by this, never by its text.
std::string ResolvedPath(const std::string& path);
// path is folder or lies below it; both absolute, without a trailing separator (but "/").
bool IsUnder(const std::string& path, const std::string& folder);
// The launcher builds paths with '\\'; on this platform that is '/'.
std::string NativePath(const std::string& path);
bool ChangeWorkingFolder(const std::string& path);

}  // namespace platform
