// SPDX-License-Identifier: MIT
#include "supporttool/BundleArchive.h"

#include <ctime>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PrivateFile.h"

namespace support {

namespace {

// Turns named texts into a gzip-compressed tar held in memory, then puts it on disk by way of a
// temporary file. Build drives libarchive, whose output reaches the caller's string through the
// Append callback, so the string is complete only once the archive has been closed. Write builds
// first, so a failed build touches no file. Both return false with the reason in error.
la_ssize_t Append(archive*, void* into, const void* data, size_t size) {
  static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

bool BundleArchive::Build(std::string& bytes, std::string& error) const {
  bytes.clear();
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  if (!a) return error = "cannot set up the archive", false;
  auto failed = [&](const std::string& what) {
    error = what + ": " + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "unknown error");
    return false;
  };
  // One byte in the last block means no padding, so the output ends where the compressed data
  // ends.
  if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK || archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK)
    return failed("cannot set up the archive");
  if (archive_write_open(a.get(), &bytes, nullptr, &Append, nullptr) != ARCHIVE_OK) return failed("cannot start the archive");
  const std::time_t now = static_cast<std::time_t>(platform::SecondsSinceEpoch());
  auto entry = [&](const std::string& name, unsigned type, int perm, const std::string* body) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), type);
    archive_entry_set_perm(e.get(), perm);
    // The size goes into the tar header ahead of the data, so it must be known before
    // archive_write_header; a folder has no body and gets 0.
    archive_entry_set_size(e.get(), body ? static_cast<la_int64_t>(body->size()) : 0);
    archive_entry_set_mtime(e.get(), now, 0);
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return failed("cannot write " + name);
    if (body && archive_write_data(a.get(), body->data(), body->size()) != static_cast<la_ssize_t>(body->size()))
      return failed("cannot write " + name);
    return true;
  };
  // Unpacked, the files stay as private as the archive.
  if (!entry(m_folder + "/", AE_IFDIR, 0700, nullptr)) return false;
  for (const auto& [name, body] : m_members)
    if (!entry(m_folder + "/" + name, AE_IFREG, 0600, &body)) return false;
  // Closing flushes what libarchive still buffers into bytes. Leaving that to the deleter would
  // lose the error if it failed.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return failed("cannot finish the archive");
  return true;
}

bool BundleArchive::Write(const std::string& path, std::string& written, std::string& error) const {
  if (!Build(written, error)) return false;
  platform::Files& fs = platform::Fs();
  const std::string temp = path + ".part";
  if (fs.Exists(temp)) fs.Delete(temp);  // left by a run that was stopped
  std::string why;
  if (!platform::WritePrivateFile(temp, written, why)) return error = "cannot create " + temp + ": " + why, false;
  // The old archive goes only after the new one is completely written under the temporary name, so
  // a failed write leaves it in place.
  if (fs.Exists(path) && !fs.Delete(path)) {
    fs.Delete(temp);
    return error = "cannot replace " + path, false;
  }
  // For /home/me/a.tar.gz this renames /home/me/a.tar.gz.part, which lies in the same folder.
  if (!fs.Move(temp, path)) {
    fs.Delete(temp);
    return error = "cannot move the archive into place as " + path, false;
  }
  return true;
}

}  // namespace support
