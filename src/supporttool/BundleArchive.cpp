#include "supporttool/BundleArchive.h"

#include <ctime>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "platform/Files.h"

namespace support {

bool BundleArchive::Write(const std::string& path, std::string& error) const {
  const std::string temp = path + ".part";
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  if (!a) return error = "cannot set up the archive", false;
  auto failed = [&](const char* what) {
    error = std::string(what) + ": " + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "unknown error");
    return false;
  };
  if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK || archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK)
    return failed("cannot set up the archive");
  if (archive_write_open_filename(a.get(), platform::NativePath(temp).c_str()) != ARCHIVE_OK)
    return failed(("cannot create " + temp).c_str());
  const std::time_t now = std::time(nullptr);
  bool ok = true;
  for (const auto& [name, bytes] : m_members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_mtime(e.get(), now, 0);
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
        archive_write_data(a.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) {
      ok = failed(("cannot write " + name).c_str());
      break;
    }
  }
  if (ok && archive_write_close(a.get()) != ARCHIVE_OK) ok = failed("cannot finish the archive");
  a.reset();
  platform::Files& fs = platform::Fs();
  if (!ok) {
    fs.Delete(temp);
    return false;
  }
  if (fs.Exists(path) && !fs.Delete(path)) {
    fs.Delete(temp);
    return error = "cannot replace " + path, false;
  }
  if (!fs.Move(temp, path)) {
    fs.Delete(temp);
    return error = "cannot move the archive into place as " + path, false;
  }
  return true;
}

}  // namespace support
