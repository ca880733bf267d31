// SPDX-License-Identifier: MIT
#include "platform/Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Text.h"

namespace platform {
namespace {

// Downloads one web address into a temporary file beside the target and renames it into place once
// it is complete and accepted. The constructor runs Start, which checks the input and sets up
// curl; Step then drives the transfer through Advance, and curl calls HeaderCb, WriteCb and XferCb
// back on that same thread. A callback that stops the transfer finds or leaves the reason in Impl,
// and Complete turns it into the result. Only cancelRequested is atomic, so Cancel may come from
// another thread while the other state belongs to the thread that calls Step.
bool IsWebAddress(const std::string& url) {
  // Something must follow the scheme.
  auto starts = [&](std::string_view prefix) { return url.size() > prefix.size() && StartsWithNoCase(url, prefix); };
  return starts("http://") || starts("https://");
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string StatusText(long status) { return "The server answered with HTTP status " + std::to_string(status) + "."; }

}  // namespace

// curl keeps pointers to this object and to its errbuf, so it must stay at one address while easy
// lives; holding it by unique_ptr in Download sees to that.
struct Download::Impl {
  std::string url, path, tempPath;
  DownloadCallback progress;
  DownloadOptions options;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  int fd = -1;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::atomic<bool> cancelRequested{false};
  bool finished = false;
  bool bodyStarted = false;  // the final 2xx response's headers are in
  bool statusOk = false;
  std::uint64_t written = 0;
  // 0 while the length is unknown; the length check in Complete is then skipped.
  std::uint64_t total = 0;
  std::string writeError;
  bool tooLarge = false;
  DownloadResult result;

  // The easy handle must leave the multi handle before either is cleaned up. After a success
  // DropTemp finds nothing to do; an unfinished file is removed here.
  ~Impl() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    DropTemp();
  }

  void DropTemp() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!tempPath.empty()) {
      ::unlink(tempPath.c_str());
      tempPath.clear();
    }
  }

  void Fail(const std::string& error) {
    DropTemp();
    result.ok = false;
    result.error = error;
    finished = true;
  }

  // Staying in the target's folder lets the final rename replace the target in one step. For
  // "maps/a.pak" the pattern is "maps/.a.pak.partXXXXXX", whose X's mkstemp replaces in buf.
  bool OpenTemp() {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = folder + "." + base + ".partXXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    fd = ::mkstemp(buf.data());
    if (fd < 0) return false;
    tempPath = buf.data();
    return true;
  }

  // End of one response's headers: redirects and interim answers are passed over.
  bool OnHeadersDone() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = status;
    // A 302 that curl follows is not the answer yet: statusOk stays false, so WriteCb would drop a
    // body that came with it.
    if (status < 200 || (status >= 300 && status < 400)) return true;
    statusOk = status < 300;
    if (!statusOk) return true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    // Refuses by the announced length before a byte is written; WriteCb keeps count for servers
    // that announce none.
    if (options.maxBytes && total > options.maxBytes) {
      tooLarge = true;
      return false;
    }
    bodyStarted = true;
    if (progress) {
      DownloadProgress p;
      p.total = total;
      p.beginData = true;
      if (!progress(p)) cancelRequested = true;
    }
    return !cancelRequested;
  }

  static size_t HeaderCb(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    size_t bytes = size * n;
    // curl hands over one header line per call, and a blank one ends the block. Returning 0 for it
    // differs from its 1 or 2 bytes, which makes curl abort.
    bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (blank && !d->OnHeadersDone()) return 0;
    return bytes;
  }

  static size_t WriteCb(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    size_t bytes = size * n;
    if (d->cancelRequested) return 0;
    if (!d->statusOk) return bytes;  // an error page is not the file
    // With maxBytes 1000 and 900 written, a piece of 200 would make 1100 and is refused whole.
    if (d->options.maxBytes && d->written + bytes > d->options.maxBytes) {
      d->tooLarge = true;
      return 0;
    }
    size_t done = 0;
    while (done < bytes) {
      ssize_t w = ::write(d->fd, data + done, bytes - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        d->writeError = std::string("Could not write \"") + d->tempPath + "\": " + std::strerror(errno);
        return 0;
      }
      done += static_cast<size_t>(w);
    }
    d->written += bytes;
    return bytes;
  }

  static int XferCb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(self)->cancelRequested ? 1 : 0;
  }

  void Start() {
    result = DownloadResult{};
    if (!IsWebAddress(url)) return Fail("Only http and https addresses can be downloaded: \"" + url + "\"");
    if (path.empty()) return Fail("No file name to download to.");
    if (!OpenTemp())
      return Fail("Could not create a temporary file beside \"" + path + "\": " + std::strerror(errno));
    GlobalInit();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) return Fail("Could not set up the download.");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes, so a server cannot send the download on to a file:
    // address.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    // Less than 1 byte a second for stallTimeoutSeconds ends the transfer; a slow one that keeps
    // moving has no overall limit.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::HeaderCb);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::WriteCb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::XferCb);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    if (!options.range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, options.range.c_str());
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return Fail("Could not start the download.");
  }

  // The flags are tested before rc because an abort by a callback arrives as a general curl error,
  // which would hide the real reason. A cancel wins over the other reasons.
  void Complete(CURLcode rc) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = status;
    result.bytes = written;
    if (cancelRequested) {
      result.cancelled = true;
      return Fail("The download of \"" + url + "\" was cancelled.");
    }
    if (tooLarge) {
      result.refused = true;
      return Fail("The download of \"" + url + "\" was refused: it is larger than " +
                  std::to_string(options.maxBytes) + " bytes.");
    }
    if (!writeError.empty()) return Fail(writeError);
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && (status < 200 || status >= 300)))
      return Fail(StatusText(status));
    if (rc != CURLE_OK) {
      std::string detail = errbuf[0] ? errbuf : "";
      std::string text = curl_easy_strerror(rc);
      return Fail("The download of \"" + url + "\" failed: " + text + (detail.empty() ? "" : " (" + detail + ")"));
    }
    if (total != 0 && written != total)
      return Fail("The download of \"" + url + "\" ended after " + std::to_string(written) + " of " +
                  std::to_string(total) + " bytes.");
    // The data goes to disk before the rename, so that a crash soon after does not leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) return Fail("Could not write \"" + tempPath + "\": " + std::strerror(errno));
    if (options.accept) {
      const std::string why = options.accept(tempPath);
      if (!why.empty()) {
        result.refused = true;
        return Fail("The download of \"" + url + "\" was refused: " + why + ".");
      }
    }
    // Runnable only once accepted: a program that was not checked never gets the mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp made the file 0600; under umask 022 this gives 0755 for an executable and 0644 for
    // other files.
    mode_t mode = (options.executable ? 0777 : 0666) & ~mask;
    if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) {
      fd = -1;
      return Fail("Could not write \"" + tempPath + "\": " + std::strerror(errno));
    }
    fd = -1;
    if (::rename(tempPath.c_str(), path.c_str()) != 0)
      return Fail("Could not move the download into place as \"" + path + "\": " + std::strerror(errno));
    tempPath.clear();
    result.ok = true;
    result.error.clear();
    finished = true;
  }

  void Advance(int waitMs) {
    if (finished) return;
    int running = 0;
    curl_multi_perform(multi, &running);
    // Waits only while the transfer runs and no cancel is pending, for at most waitMs or until a
    // socket is ready.
    if (running > 0 && !cancelRequested) {
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
      curl_multi_perform(multi, &running);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return Complete(msg->data.result);
    }
    // A cancel may come when curl has no result yet, so the transfer is ended here without waiting
    // for one.
    if (cancelRequested) Complete(CURLE_ABORTED_BY_CALLBACK);
  }
};

Download::Download(const std::string& url, const std::string& path, const DownloadCallback& progress,
                   const DownloadOptions& options)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->url = url;
  m_impl->path = path;
  m_impl->progress = progress;
  m_impl->options = options;
  m_impl->Start();
}

Download::~Download() = default;

bool Download::Step(int waitMs) {
  Impl& d = *m_impl;
  d.Advance(waitMs < 0 ? 0 : waitMs);
  if (d.progress && d.bodyStarted) {
    DownloadProgress p;
    p.soFar = d.written;
    p.total = d.total;
    // A false answer once the file is in place changes nothing.
    if (!d.progress(p) && !d.finished) d.cancelRequested = true;
  } else if (d.progress && !d.finished) {
    // Still waiting for an answer: the caller gets its chance to pump and to cancel.
    if (!d.progress(DownloadProgress{})) d.cancelRequested = true;
  }
  // A cancel from the progress callback just above takes effect within this same Step.
  if (d.cancelRequested && !d.finished) d.Advance(0);
  return d.finished;
}

// Just raises the flag: a Step that is waiting sees it when its poll ends.
void Download::Cancel() { m_impl->cancelRequested = true; }

bool Download::Finished() const { return m_impl->finished; }

DownloadProgress Download::Progress() const {
  DownloadProgress p;
  p.soFar = m_impl->written;
  p.total = m_impl->total;
  p.beginData = m_impl->bodyStarted;
  return p;
}

const DownloadResult& Download::Result() const { return m_impl->result; }

DownloadResult DownloadToFile(const std::string& url, const std::string& path, const DownloadCallback& progress,
                              const DownloadOptions& options) {
  Download d(url, path, progress, options);
  // pollMs bounds the wait between two progress calls, and so how soon a false answer can cancel.
  // After a failed Start the download is already finished, and the first Step returns true.
  while (!d.Step(options.pollMs)) {
  }
  return d.Result();
}

}  // namespace platform
