// SPDX-License-Identifier: MIT
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// Creates a new file that its owner alone can read and write, and reports success only after all
// bytes are written, synced and the file closed. O_EXCL makes an existing path fail and leaves it
// untouched; a later failure unlinks the file made here. On failure why holds the system's
// message.
bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return why = std::strerror(errno), false;
  auto fail = [&] {
    // Read first, since close and unlink may change errno.
    why = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  };
  // The umask may take bits away, never add them; this only makes sure of the two.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fail();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) {
    why = std::strerror(errno);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
