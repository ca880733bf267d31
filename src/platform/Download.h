// SPDX-License-Identifier: MIT
#pragma once
// Downloads a URL to a file with progress. The data goes to a temporary file beside the
// target, which is renamed into place only when the whole body has arrived, so a broken
// or cancelled download never leaves a partial file.
//   auto r = platform::DownloadToFile(url, "VelmoraPatcher.exe",
//       [&](const platform::DownloadProgress& p) { ShowProgress(p); ui::DispatchPending(); return !cancelled; });

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct DownloadProgress {
  std::uint64_t soFar = 0;
  std::uint64_t total = 0;  // 0 when the server did not say
  // True on the first call after the response headers of the final (non-redirect)
  // response arrived: the moment to check the free space for `total`.
  bool beginData = false;
};

// Called often (at least every `pollMs` while the transfer runs, also without new data),
// on the thread that runs the download. Returning false cancels the download.
using DownloadCallback = std::function<bool(const DownloadProgress&)>;

struct DownloadOptions {
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 60;  // fail when less than 1 byte/s arrives for this long
  int pollMs = 50;
  int maxRedirects = 5;  // redirects to http and https only
  bool executable = false;  // give the finished file execute permission (a program)
  // "0-0": ask for those bytes only (a server may still send the whole file with 200).
  std::string range;
  // A body longer than this is refused (0: no limit): announced, at once; sent, when it passes.
  std::uint64_t maxBytes = 0;
  // Judges the complete file under its temporary name before it is put in place: an
  // empty answer accepts it, any other is the reason it is refused (and removed).
  std::function<std::string(const std::string& tempPath)> accept;
};

struct DownloadResult {
  bool ok = false;
  bool cancelled = false;  // the callback returned false
  bool refused = false;    // too large, or not accepted: error says why
  long httpStatus = 0;     // 0 when no response came
  std::uint64_t bytes = 0;
  std::string error;  // empty on success, else a plain sentence for the log
};

// Only http:// and https:// addresses are fetched; anything else fails at once.
// A status outside 200..299 is a failure.
DownloadResult DownloadToFile(const std::string& url, const std::string& path, const DownloadCallback& progress,
                              const DownloadOptions& options = {});

// The same download, driven step by step by a caller that keeps its own loop running.
//   platform::Download d(url, path);
//   while (!d.Step(50)) PumpWindow();
//   if (!d.Result().ok) ...
// `progress` (may be empty) gets the beginData call from inside the transfer, before any of
// the body is stored, and one call per Step; returning false cancels. Cancel() may be
// called from inside the callback.
class Download {
 public:
  Download(const std::string& url, const std::string& path, const DownloadCallback& progress = {},
           const DownloadOptions& options = {});
  ~Download();  // an unfinished download is cancelled and its temporary file removed
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Waits up to waitMs for network activity and moves the transfer on. True once finished.
  bool Step(int waitMs);
  void Cancel();
  bool Finished() const;
  DownloadProgress Progress() const;  // beginData stays set once the final response has begun
  const DownloadResult& Result() const;  // meaningful once finished

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
