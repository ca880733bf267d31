// SPDX-License-Identifier: MIT
// diagnose: the network path of a login, without logging in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <semaphore>
#include <set>
#include <thread>

#include "common/InstallationFiles.h"
#include "common/LauncherFiles.h"
#include "common/Timeouts.h"
#include "dimensions/DimensionText.h"
#include "dimensions/ServerInfo_c.h"
#include "platform/Clock.h"
#include "platform/Download.h"
#include "platform/Files.h"
#include "platform/HostLookup.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "supporttool/JsonLine.h"
#include "supporttool/LauncherHttp.h"
#include "supporttool/QuietFrontEnd.h"
#include "supporttool/SupportTool.h"
#include "supporttool/TextTable.h"
#include "ui/FrontEnd.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/IntegrityCheck.h"

namespace support {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How many connects a dimension's numbers are made of, as "nc -vz" or "mtr" users read them.
constexpr int kSamples = 5;
// Sample k starts k * 100 ms after the look-up, so the fifth starts at 400 ms. The 800 ms that Run
// adds to the deadline leave room for this.
constexpr unsigned kSampleSpacingMs = 100;
// A check waits at most this long unless --timeout says otherwise: a verdict in seconds
// helps a player more than the launcher's patience of a minute and a half.
constexpr double kCapSeconds = 15;

// One reported line, whatever was tried. Since ok starts as false, a check that nothing filled in
// counts as failed. Judge groups the checks by kind, so these strings must match the ones it
// compares with.
struct Check {
  std::string kind;  // "dimension-list", "dimension", "page", "patch-server"
  std::string target;
  bool ok = false;
  double ms = 0;
  std::string detail;
  bool network = true;  // false: the installation names nothing to try
  // Dimension checks only.
  bool dimension = false;
  std::string name, host;
  int port = 0;
  // Set only when the connect failed; the JSON line carries null otherwise.
  std::optional<int> error;
  // Empty when the look-up did not end before the deadline.
  std::optional<double> lookupMs;
  std::vector<std::optional<double>> samples;  // connect times; nothing for a lost one
};

// A check that could not be made at all.
Check Failed(const std::string& kind, const std::string& target, const std::string& detail) {
  Check c;
  c.kind = kind;
  c.target = target;
  c.detail = detail;
  return c;
}

struct SampleStats {
  int sent = 0, lost = 0;
  double min = 0, mean = 0, max = 0;  // of the ones that connected
};

// Lost samples count in sent and lost but not in the times: 10, nothing, 30 gives sent 3, lost 1,
// min 10, mean 20, max 30. When nothing connected the times stay 0, so callers compare lost with
// sent before they show them.
SampleStats Stats(const std::vector<std::optional<double>>& samples) {
  SampleStats s;
  s.sent = static_cast<int>(samples.size());
  double sum = 0;
  int got = 0;
  for (const std::optional<double>& ms : samples) {
    if (!ms) {
      ++s.lost;
      continue;
    }
    // The first value is taken as it is; compared with the initial 0, the minimum would stay 0 for
    // good.
    s.min = got ? std::min(s.min, *ms) : *ms;
    s.max = got ? std::max(s.max, *ms) : *ms;
    sum += *ms;
    ++got;
  }
  if (got) s.mean = sum / got;
  return s;
}

// The dimension keys appear only for dimension checks, and there a value that is not known is
// written as null instead of being left out.
std::string CheckJson(const Check& c, const SupportContext& ctx) {
  JsonLine line;
  line.Str("check", c.kind).Str("target", c.target).Bool("ok", c.ok).Num("ms", c.ms).Str("detail", ctx.Safe(c.detail));
  if (c.dimension) {
    line.Str("name", c.name).Str("host", c.host).Int("port", c.port);
    if (c.error)
      line.Int("error", *c.error);
    else
      line.Null("error");
    if (c.lookupMs)
      line.Num("lookup_ms", *c.lookupMs);
    else
      line.Null("lookup_ms");
    const SampleStats st = Stats(c.samples);
    JsonLine samples;
    // One lost of five gives 0.2; with no samples the share is 0 and nothing is divided by zero.
    samples.Int("sent", st.sent).Int("lost", st.lost).Num("lost_share", st.sent ? double(st.lost) / st.sent : 0);
    // Null instead of 0, so a reader does not take a dimension that never connected for an instant
    // one. No samples at all ends up here too.
    if (st.lost < st.sent)
      samples.Num("min_ms", st.min).Num("mean_ms", st.mean).Num("max_ms", st.max);
    else
      samples.Null("min_ms").Null("mean_ms").Null("max_ms");
    line.Raw("samples", samples.Text());
  }
  return line.Text();
}

// A proxy address without its user and password: they are secrets.
std::string WithoutCredentials(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = address.find('@', hostStart);
  const std::size_t slash = address.find('/', hostStart);
  // An '@' behind the first slash belongs to the path and not to a user, so such an address is
  // returned whole.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return address;
  return address.substr(0, hostStart) + "***@" + address.substr(at + 1);
}

struct ProxySetting {
  std::string name, value;
};

std::vector<ProxySetting> ProxyVariables() {
  std::vector<ProxySetting> found;
  // Both spellings are read and each one set is listed by itself; an empty value counts as unset.
  // The values are masked here, before they are stored, so later output only has the masked form
  // to print.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    if (std::optional<std::string> v = platform::GetEnv(name); v && !v->empty())
      found.push_back({name, WithoutCredentials(*v)});
  return found;
}

std::string OneDecimal(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

// The start must come from platform::MonotonicNow as well, or the difference means nothing.
double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(platform::MonotonicNow() - t).count();
}

// The look-up the launcher makes before it connects: an address is looked up by
// address, a name by name, "try again" answered by up to 20 attempts.
platform::HostAddresses LookUp(const std::string& host) {
  platform::HostAddresses a;
  // The pause after each "try again" is 100 ms, so the pauses alone can add up to 2 seconds. The
  // calling worker is on a thread of its own, and the waiting side gives up at the deadline.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (IsDottedHost(host)) {
      if (std::optional<platform::Ipv4> ip = platform::ParseDottedIpv4(host)) {
        a = platform::Resolver().LookupAddress(*ip);
      } else {
        // Text that looks like an address but does not parse as one is answered as "host not
        // found" without asking the resolver.
        a = platform::HostAddresses{};
        a.error = platform::kSockHostNotFound;
      }
    } else {
      a = platform::Resolver().LookupName(host);
    }
    // Success and every error but "try again" are final.
    if (a.ok || a.error != platform::kSockTryAgain) break;
    platform::Clk().Sleep(100);
  }
  return a;
}

// The addresses the launcher would try: what the look-up gave (0.0.0.0 stands for the
// host text), or the host text itself when it gave nothing.
std::vector<std::string> Candidates(const std::string& host, const platform::HostAddresses& a) {
  // The result is never empty, so callers can loop over it without a special case.
  // ConnectDimension relies on this after a failed look-up: it then tries the host text.
  std::vector<std::string> out;
  if (a.ok && a.ipv4)
    for (const platform::Ipv4& ip : a.addresses)
      out.push_back(ip == platform::Ipv4{0, 0, 0, 0} ? host : platform::DottedText(ip));
  if (out.empty()) out.push_back(host);
  return out;
}

std::string LookupNote(const std::string& host, const platform::HostAddresses& a) {
  if (IsDottedHost(host) && a.ok) return "";
  if (!a.ok) return "look-up of " + host + " failed: " + HostLookupErrorText(a.error) + " (" + std::to_string(a.error) + "); ";
  std::string list;
  for (const platform::Ipv4& ip : a.addresses) list += (list.empty() ? "" : ", ") + platform::DottedText(ip);
  return host + " is " + list + "; ";
}

// The answer of a piece of work on a thread of its own. The thread keeps the slot alive,
// so a look-up that hangs in the system's resolver may outlast the diagnosis harmlessly.
template <class T>
struct Slot {
  // Guards done and value, which the worker writes and the waiting threads read.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  T value{};

  void Set(T v) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The first answer wins. FetchList counts on this: it may set the same gate from its
      // callback and again after the call.
      if (done) return;
      value = std::move(v);
      done = true;
    }
    cv.notify_all();
  }
  // The answer, when it came before the deadline.
  std::optional<T> WaitUntil(SteadyClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before the wait, so an answer that is already there is returned even
    // when the deadline has passed. The value is copied out and stays in the slot, so several
    // threads can wait for the same one.
    if (!cv.wait_until(lock, deadline, [&] { return done; })) return std::nullopt;
    return value;
  }
};

// The thread is detached and may outlive the caller. So work has to own what it uses, by value or
// through a shared pointer, and must not refer to a Diagnosis or a local. It must not throw
// either: an exception that leaves a thread ends the process.
template <class T>
std::shared_ptr<Slot<T>> Spawn(std::function<T()> work) {
  auto slot = std::make_shared<Slot<T>>();
  std::thread([slot, work = std::move(work)] { slot->Set(work()); }).detach();
  return slot;
}

// A deadline in the past gives 0; cast to unsigned without the test, a negative rest would become
// a huge time-out. Callers read 0 as "do not try any more".
unsigned MsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform::MonotonicNow()).count();
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

// inTime is false only in the answer Shared::Lookup makes up when the deadline passes.
struct LookupAnswer {
  platform::HostAddresses addresses;
  double ms = 0;
  bool inTime = true;
};

struct ConnectAnswer {
  bool connected = false;
  int error = 0;
};

// What every worker of one run shares: each host is looked up once, each host:port
// connected once, and at most so many sockets wait at the same time.
struct Shared {
  // Run sets this before it starts the first worker and nobody changes it afterwards, so it is
  // read without the lock.
  SteadyClock::time_point deadline;
  // Guards the two maps, not the slots in them. It is held just long enough to find or insert a
  // slot, never while waiting for an answer.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Slot<LookupAnswer>>> lookups;
  // The key is "address:port" as connected to, so two host names with the same address share one
  // entry.
  std::map<std::string, std::shared_ptr<Slot<ConnectAnswer>>> connects;
  // The dimension samples take these permits. 256 ports with 5 samples each would be 1280
  // connects; 48 of them run at a time and the others wait for a permit.
  std::counting_semaphore<64> sockets{48};

  // Gives the answer for a host, starting the look-up if nobody has asked yet. The wait comes
  // after the lock is released, so a slow name does not hold up workers that ask for another.
  LookupAnswer Lookup(const std::string& host) {
    std::shared_ptr<Slot<LookupAnswer>> slot;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The map makes an empty pointer for a new host. It is filled under the same lock, so two
      // workers asking at once still start one thread.
      std::shared_ptr<Slot<LookupAnswer>>& s = lookups[host];
      if (!s)
        s = Spawn<LookupAnswer>([host] {
          const auto started = platform::MonotonicNow();
          LookupAnswer a;
          a.addresses = LookUp(host);
          a.ms = MsSince(started);
          return a;
        });
      slot = s;
    }
    if (std::optional<LookupAnswer> a = slot->WaitUntil(deadline)) return *a;
    // This answer is not stored; the slot stays open for the look-up thread, which may still be
    // running.
    LookupAnswer late;
    late.inTime = false;
    late.addresses.error = platform::kSockTimedOut;
    return late;
  }
};

std::string LateLookupNote(const std::string& host) {
  return "the look-up of " + host + " did not finish before the diagnosis's time ran out; ";
}

struct ListAnswer {
  Check check;
  LauncherHttpResult http;
};

// A list file (dimensions or patch servers) fetched as the launcher fetches it; a
// host:port that did not connect for another list is not asked again.
ListAnswer FetchList(const std::shared_ptr<Shared>& shared, const std::string& kind, const DimensionServer& server,
                     unsigned timeoutMs) {
  // The body of an accepted answer travels back in out.http, for Run to parse; the check tells
  // only how the fetch went.
  ListAnswer out;
  Check& c = out.check;
  c.kind = kind;
  c.target = server.host + ":" + std::to_string(server.port) + server.path;
  const auto started = platform::MonotonicNow();
  const LookupAnswer look = shared->Lookup(server.host);
  const std::string what = kind == "dimension-list" ? "no dimension list" : "no patch server list";
  // Without an address the check ends here. ConnectDimension differs: after a failed look-up it
  // still tries the host text.
  if (!look.inTime || !look.addresses.ok) {
    c.ms = MsSince(started);
    c.detail = (look.inTime ? LookupNote(server.host, look.addresses) : LateLookupNote(server.host)) + what;
    return out;
  }
  LauncherHttpResult& r = out.http;
  for (const std::string& address : Candidates(server.host, look.addresses)) {
    const std::string key = address + ":" + std::to_string(server.port);
    std::shared_ptr<Slot<ConnectAnswer>> gate;
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      std::shared_ptr<Slot<ConnectAnswer>>& g = shared->connects[key];
      // The worker that creates the gate is the one that connects first, and it has to set the
      // gate on every path. A gate left unset would keep the other workers waiting until the
      // deadline.
      if (!g) g = std::make_shared<Slot<ConnectAnswer>>(), first = true;
      gate = g;
    }
    if (!first) {
      // A later worker waits for the first one's result. If that did not connect, its error is
      // taken over and the next address is tried; if it did, this worker goes on with its own
      // request.
      const std::optional<ConnectAnswer> before = gate->WaitUntil(shared->deadline);
      if (!before || !before->connected) {
        r = LauncherHttpResult{};
        r.error = before ? before->error : platform::kSockTimedOut;
        r.failure = "no connection (" + std::to_string(r.error) + ": " + platform::SocketErrorText(r.error) +
                    "), as for the other list on " + key;
        continue;
      }
    }
    // Each address gets the whole time-out again, but never more than what is left until the
    // deadline.
    const unsigned ms = std::min(timeoutMs, MsUntil(shared->deadline));
    // The callback opens the gate with the connect's outcome, so the other list need not wait for
    // the whole HTTP answer.
    r = ms == 0 ? LauncherHttpResult{} : LauncherHttpGet(address, server.port, server.path, ms, [&](bool ok, int error) {
      if (first) gate->Set({ok, error});
    });
    if (ms == 0) r.error = platform::kSockTimedOut, r.failure = "not tried: the diagnosis's time ran out";
    // Opens the gate when the callback did not run, as with no time left. If it did run, this
    // second Set changes nothing.
    if (first) gate->Set({r.connected, r.error});
    // The first accepted answer ends the loop. Otherwise r keeps the failure of the last address,
    // and that is the one reported.
    if (r.accepted) break;
  }
  c.ms = MsSince(started);
  c.detail = LookupNote(server.host, look.addresses);
  if (r.status) c.detail += "HTTP " + std::to_string(r.status) + ", ";
  if (!r.accepted) c.detail += r.failure.empty() ? what : r.failure;
  c.ok = r.accepted;
  return out;
}

// An error of 0 means connected; Run derives the check's ok from it.
struct DimensionAnswer {
  std::optional<double> lookupMs;
  std::string lookupNote;
  std::vector<std::optional<double>> samples;
  std::string result;
  int error = 0;
  double ms = 0;  // of the first connect
};

// One dimension port: the look-up, then kSamples connects a little apart, at the same time.
DimensionAnswer ConnectDimension(const std::shared_ptr<Shared>& shared, const std::string& host, int port,
                                 unsigned timeoutMs) {
  DimensionAnswer out;
  const LookupAnswer look = shared->Lookup(host);
  // The five samples are entered as lost although none was tried, so the reported numbers read the
  // same way as for a dead port. lookupMs stays empty.
  if (!look.inTime) {
    out.lookupNote = LateLookupNote(host);
    out.error = platform::kSockTimedOut;
    out.result = "not connected";
    out.samples.assign(kSamples, std::nullopt);
    return out;
  }
  out.lookupMs = look.ms;
  out.lookupNote = LookupNote(host, look.addresses);
  const std::vector<std::string> candidates = Candidates(host, look.addresses);
  struct Sample {
    std::optional<double> ms;
    double elapsed = 0;  // also of a connect that failed
    std::string result;
    int error = 0;
  };
  std::vector<Sample> samples(kSamples);
  std::vector<std::thread> threads;
  for (int k = 0; k < kSamples; ++k) {
    // The lambda refers to locals of this function, which holds because the threads are joined
    // before it returns. Each thread writes only its own element, and the vector does not grow
    // meanwhile, so no lock is needed.
    threads.emplace_back([&, k] {
      platform::Clk().Sleep(static_cast<unsigned>(k * kSampleSpacingMs));
      Sample& s = samples[static_cast<std::size_t>(k)];
      // Set in advance for the ways out that try nothing: no permit in time, or no time left for
      // the first address.
      s.error = platform::kSockTimedOut;
      s.result = "not tried: the diagnosis's time ran out";
      // Returns without a release because no permit was taken. Past this line the loop is left
      // only by break or at its end, so the release below is always reached; a new return in
      // between would lose a permit.
      if (!shared->sockets.try_acquire_until(shared->deadline)) return;
      for (const std::string& address : candidates) {
        const unsigned ms = std::min(timeoutMs, MsUntil(shared->deadline));
        if (ms == 0) break;
        platform::TcpSocket socket;
        socket.SetTimeouts(ms, ms);
        const auto started = platform::MonotonicNow();
        if (socket.Create() && socket.Connect(address, port)) {
          s.ms = MsSince(started);
          s.result = "connected to " + address + ":" + std::to_string(port);
          s.error = 0;
          break;
        }
        // Overwritten by each further address that fails, so the sample ends with the last
        // failure.
        s.error = socket.LastError();
        s.elapsed = MsSince(started);
        s.result = address + ":" + std::to_string(port) + ": " + platform::SocketErrorText(s.error) + " (" +
                   std::to_string(s.error) + ")";
      }
      shared->sockets.release();
    });
  }
  for (std::thread& t : threads) t.join();
  // The first connect is the launcher's; the others are the numbers.
  const Sample* best = &samples[0];
  // If the first sample failed, the first later one that connected takes its place, so one connect
  // out of five makes the dimension reachable. With samples lost, 42 ms, 40 ms the reported time
  // is 42 ms and the error 0; the loss shows only in the numbers.
  for (const Sample& s : samples)
    if (s.ms && !best->ms) best = &s;
  out.result = best->result;
  out.error = best->ms ? 0 : samples[0].error;
  // When nothing connected, this is how long the first sample's last attempt took to fail.
  out.ms = best->ms.value_or(samples[0].elapsed);
  for (const Sample& s : samples) out.samples.push_back(s.ms);
  return out;
}

// A web address fetched as the page view or the patcher download would: status and time.
Check WebCheck(const std::string& kind, const std::string& address, const std::string& range, unsigned timeoutMs,
               SteadyClock::time_point deadline, const std::string& proxyNote) {
  // An empty range fetches a page up to the size limit; a range, as for the patcher, asks only
  // whether the file's server answers.
  Check c;
  c.kind = kind;
  c.target = address;
  // The temporary file lies outside the installation and goes with the download.
  static std::atomic<unsigned> serial{0};
  // Several checks run at once and may see the same time and tick; the counter keeps their file
  // names apart.
  const std::string scratch = platform::TempFolder() + "velmora-support-check-" + platform::FormatLocalTime("%H%M%S") +
                              "-" + std::to_string(platform::Clk().TickMs()) + "-" + std::to_string(++serial);
  const unsigned ms = std::min(timeoutMs, MsUntil(deadline));
  platform::DownloadOptions options;
  // Rounded up to whole seconds and at least 1: 1500 ms gives 2. The exact limit in milliseconds
  // is kept by the progress callback and the loop below.
  options.connectTimeoutSeconds = static_cast<long>(std::max(1u, (ms + 999) / 1000));
  options.stallTimeoutSeconds = options.connectTimeoutSeconds;
  options.range = range;
  constexpr std::uint64_t kMaxPage = 1u << 20;
  bool answered = false;
  const auto started = platform::MonotonicNow();
  // Once the answer's header is in, the status is known: a ranged check stops there,
  // a page once it is whole (or its first megabyte is in).
  platform::Download d(address, scratch, [&](const platform::DownloadProgress& p) {
    // This comes before the tests below, so a ranged check stops at the very call that reports the
    // start of the data.
    if (p.beginData) answered = true;
    if (answered && !range.empty()) return false;
    if (p.soFar > kMaxPage) return false;
    return MsSince(started) < ms;
  }, options);
  // The loop watches the time too, so the limit does not depend on the progress callback being
  // called.
  while (!d.Step(50)) {
    if (MsSince(started) >= ms) d.Cancel();
  }
  const platform::DownloadResult r = d.Result();
  c.ms = MsSince(started);
  platform::Fs().Delete(scratch);
  // A cancel after the answer began still counts as success, because the ranged check and the
  // page's size limit both end in one on purpose.
  if (r.ok || (r.cancelled && answered)) {
    c.ok = true;
    c.detail = "HTTP " + std::to_string(r.httpStatus);
    if (range.empty()) c.detail += r.ok ? ", " + std::to_string(r.bytes) + " bytes" : ", more than 1 MiB";
  } else if (r.cancelled) {
    c.detail = "no answer within the time-out";
  } else {
    c.detail = r.error;
  }
  c.detail += proxyNote;
  return c;
}

// The code is for programs reading the JSON, the text for the player.
struct Verdict {
  std::string code, text;
};

// One sentence a player can act on, from what answered.
Verdict Judge(const std::vector<Check>& checks) {
  // Counts the checks by kind, then takes the first case that fits. The order matters: the broad
  // cases come first, and the later ones rely on those having been ruled out.
  int lists = 0, listsOk = 0, dims = 0, dimsOk = 0, pages = 0, pagesOk = 0, patches = 0, patchesOk = 0, net = 0,
      netOk = 0;
  bool unconfigured = false;
  std::vector<std::string> downDims;
  for (const Check& c : checks) {
    // A check that had nothing to try says nothing about the network and stays out of the counts.
    // Only a missing dimension list matters, as it decides the verdict by itself.
    if (!c.network) {
      if (c.kind == "dimension-list") unconfigured = true;
      continue;
    }
    ++net, netOk += c.ok;
    if (c.kind == "dimension-list") ++lists, listsOk += c.ok;
    if (c.kind == "dimension") {
      ++dims, dimsOk += c.ok;
      // A dimension has one check per port, so its name is entered once however many of its ports
      // failed.
      if (!c.ok && std::find(downDims.begin(), downDims.end(), c.name) == downDims.end()) downDims.push_back(c.name);
    }
    if (c.kind == "page") ++pages, pagesOk += c.ok;
    if (c.kind == "patch-server") ++patches, patchesOk += c.ok;
  }
  auto names = [&] {
    std::string n;
    // Three names become "A, B and C", two become "A and B".
    for (std::size_t i = 0; i < downDims.size(); ++i)
      n += (i == 0 ? "" : i + 1 == downDims.size() ? " and " : ", ") + downDims[i];
    return n;
  };
  if (unconfigured)
    return {"installation", "The installation names no dimension server (DimensionServer.url): reinstall the game."};
  if (net > 0 && netOk == 0)
    return {"offline", "Nothing answered: this computer reaches none of the servers. Check the network connection "
                       "(cable or Wi-Fi, router, firewall, proxy settings), then run this again."};
  // net is above 0 here: with no dimension server named, the first case has already returned, and
  // each named one adds a check.
  if (netOk == net) return {"ok", "Everything answered: this computer reaches Velmora Online's servers."};
  if (listsOk > 0 && dims > 0 && dimsOk == 0)
    return {"dimensions-down", "The dimension list answered but no dimension did: the game servers are down, or a "
                               "firewall here blocks their ports. Try again later, or check the firewall."};
  // The counts are of ports, not of dimensions, so a dimension with one dead port out of two is
  // named here as well.
  if (dims > dimsOk && dimsOk > 0)
    return {"dimension-down", "The dimension list answered but " + names() + " did not: " +
                                  (downDims.size() == 1 ? "that dimension is" : "those dimensions are") +
                                  " down, not your connection. Choose another dimension or try later."};
  if (lists > 0 && listsOk == 0 && dimsOk > 0)
    return {"list-down", "The dimension list server did not answer, but the dimensions did: the launcher uses its "
                         "local copy of the list, so logging in should still work."};
  if (listsOk == 0 && dimsOk == 0 && pagesOk > 0)
    return {"pages-only", "Only the web pages answered, the game's servers did not: they may be down, or a firewall "
                          "or proxy here lets web pages through but not the game. Try later or check the firewall."};
  // This case needs every tried page to have answered, and the next one every patch server. When
  // both kinds have failures, neither fits and the general sentence at the end is used.
  if (patches > patchesOk && pages == pagesOk)
    return {"patch-down", "Only the patch servers did not answer: the game can be played, but an update cannot be "
                          "downloaded now. Try again later."};
  if (pages > pagesOk && patches == patchesOk)
    return {"pages-down", "Only the web pages did not answer: the news or account page is down, the game itself can "
                          "be reached."};
  return {"some", "Some servers did not answer (" + std::to_string(net - netOk) + " of " + std::to_string(net) +
                      "): see the lines above for which."};
}

// One run of the command. The members are used by the thread that calls Run; the workers get
// copies and the shared state, never this object, because they may still be running when it is
// gone.
class Diagnosis {
 public:
  Diagnosis(const SupportContext& ctx, std::ostream& out, bool json, QuietFrontEnd* front)
      : m_ctx(ctx), m_out(out), m_json(json), m_front(front) {}

  int Run();

 private:
  double DimensionSeconds() const;
  double GeneralSeconds() const;
  unsigned DimensionMs() const { return static_cast<unsigned>(DimensionSeconds() * 1000); }
  unsigned GeneralMs() const { return static_cast<unsigned>(GeneralSeconds() * 1000); }
  // The dimensions of a list the launcher takes, as this client would see them.
  std::vector<ServerInfo_c> Dimensions(const std::string& text, std::string& detail);
  void StartDimension(const ServerInfo_c& d);
  void Finished(const Check& c);
  std::string ProxyNote() const;
  std::string HeaderJson() const;

  const SupportContext& m_ctx;
  std::ostream& m_out;
  bool m_json;
  // Borrowed, and used without a null test, so the caller must pass one that outlives the run.
  QuietFrontEnd* m_front;
  std::mutex m_progressMutex;
  // Empty without a version.id; the client then counts as a normal one, not as a test client.
  std::string m_localVersion;
  std::vector<ProxySetting> m_proxies;
  // A shared pointer, because a worker stuck in a look-up may need the state after this object is
  // destroyed.
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  // No lock is needed: entries are added and read by Run's thread, and workers only touch the slot
  // they were given.
  std::map<std::string, std::shared_ptr<Slot<DimensionAnswer>>> m_dimensionWork;  // by host:port
};

// A time-out from the command line is taken as given, even above the cap. A value from the
// settings is cut: 90 becomes 15. ReadTimeouts has to run before this is asked.
double Diagnosis::DimensionSeconds() const {
  return m_ctx.options.timeout ? *m_ctx.options.timeout : std::min<double>(DimensionTimeout.load(), kCapSeconds);
}

double Diagnosis::GeneralSeconds() const {
  return m_ctx.options.timeout ? *m_ctx.options.timeout : std::min<double>(GeneralTimeout.load(), kCapSeconds);
}

// Names only; the values are shown once, in the header.
std::string Diagnosis::ProxyNote() const {
  if (m_proxies.empty()) return "";
  std::string names;
  for (const ProxySetting& p : m_proxies) names += (names.empty() ? "" : ", ") + p.name;
  return "; proxy variables set: " + names;
}

// On a terminal, a line per check as it ends, so a slow network is seen to be worked on.
void Diagnosis::Finished(const Check& c) {
  // The lines go to stderr, so they do not mix with the report or the JSON on the output stream.
  if (!m_ctx.progress) return;
  std::lock_guard<std::mutex> lock(m_progressMutex);
  std::fprintf(stderr, "diagnose: %-6s %s %s (%s ms)\n", c.ok ? "ok" : "FAILED", c.kind.c_str(), c.target.c_str(),
               OneDecimal(c.ms).c_str());
  std::fflush(stderr);
}

std::vector<ServerInfo_c> Diagnosis::Dimensions(const std::string& text, std::string& detail) {
  std::vector<ServerInfo_c> accepted;
  ServerInfo_c entry;
  int parsed = 0;
  // Takes out what earlier parsing left behind, so the messages quoted below belong to this list.
  m_front->TakeMessages();
  std::size_t pos = 0;
  // ParseEntry moves pos on through the text and ends the loop by returning false. Entries meant
  // for the other kind of client count as parsed but are not returned.
  while (entry.ParseEntry(text, pos)) {
    ++parsed;
    // A normal client lists only normal dimensions, a test client only test ones.
    if ((entry.m_strVersion == "TESTCLIENT") == (m_localVersion == "TESTCLIENT")) accepted.push_back(entry);
  }
  detail = std::to_string(text.size()) + " bytes, " + std::to_string(parsed) + " dimensions parsed, " +
           std::to_string(accepted.size()) + " for this client";
  for (const std::string& m : m_front->TakeMessages()) detail += "; the launcher would say \"" + m + "\"";
  return accepted;
}

// A list from a server is outside input: a few hundred connects are a diagnosis, a
// hundred thousand would be a scan.
constexpr std::size_t kMaxConnectChecks = 256;
constexpr std::size_t kMaxPatchServers = 64;

void Diagnosis::StartDimension(const ServerInfo_c& d) {
  for (std::int32_t port : d.m_Ports) {
    const std::string key = d.m_strConnect + ":" + std::to_string(port);
    // Run calls this for the local copy first and then for the server's list. A host:port already
    // started is skipped, and past the limit nothing new starts; Run notices the missing keys and
    // says so.
    if (m_dimensionWork.count(key) || m_dimensionWork.size() >= kMaxConnectChecks) continue;
    m_dimensionWork[key] = Spawn<DimensionAnswer>(
        [shared = m_shared, host = d.m_strConnect, port, ms = DimensionMs()] { return ConnectDimension(shared, host, port, ms); });
  }
}

// Needs the time-outs, proxies and version, so it can be called only after Run has read them.
std::string Diagnosis::HeaderJson() const {
  JsonLine proxies;
  for (const ProxySetting& p : m_proxies) proxies.Str(p.name, p.value);
  return JsonLine()
      .Raw("header", JsonLine()
                         .Str("tool", BuildVersion())
                         .Str("installation", m_ctx.Safe(m_ctx.root))
                         .Str("client_version", m_localVersion)
                         .Raw("timeouts", JsonLine()
                                              .Num("dimension_s", DimensionSeconds())
                                              .Num("general_s", GeneralSeconds())
                                              .Str("source", m_ctx.options.timeout ? "--timeout" : "Timeouts.ini")
                                              .Num("cap_s", kCapSeconds)
                                              .Text())
                         .Raw("proxies", proxies.Text())
                         .Text())
      .Text();
}

// Starts the work that depends on nothing, then collects the answers in the order of the report:
// lists, dimensions, pages, patch servers. Every wait uses the same deadline, so a slow server
// delays the whole run at most once and the waits do not add up.
int Diagnosis::Run() {
  const auto started = platform::MonotonicNow();
  // Must come before the deadline and the workers' limits are computed, as both use the values it
  // reads.
  ReadTimeouts();
  m_proxies = ProxyVariables();
  // The longer of the two time-outs plus 800 ms for the look-up and the staggered samples. With
  // --timeout 5 that is 5.8 seconds from the start; with the settings it is at most 15.8.
  m_shared->deadline = started + std::chrono::milliseconds(std::max(DimensionMs(), GeneralMs()) + 800);
  if (std::optional<std::string> v = platform::Fs().ReadFile(ClientFolder() + "version.id"))
    m_localVersion = ParseVersionId(*v).version;
  const std::string data = LauncherDataFolder();
  const std::string urlFile = data + "DimensionServer.url";
  std::optional<std::string> serverText = platform::Fs().ReadFile(urlFile);
  const std::vector<DimensionServer> servers =
      serverText ? ParseDimensionServerLines(*serverText, false) : std::vector<DimensionServer>{};
  std::vector<DimensionServer> patchLines =
      serverText ? ParseDimensionServerLines(*serverText, true) : std::vector<DimensionServer>{};
  UrlSettings urls;
  std::string noKey;
  if (std::optional<std::string> text = platform::Fs().ReadFile(data + "velmoralauncher.url"))
    ParseUrlFile(*text, RootFolder(), noKey, urls);

  // Everything that waits on nothing else starts now.
  std::vector<std::shared_ptr<Slot<ListAnswer>>> listWork, patchListWork;
  // listWork[i] belongs to servers[i]; the collecting loop uses the same index for both. The
  // server is copied into the worker.
  for (const DimensionServer& s : servers)
    listWork.push_back(Spawn<ListAnswer>([shared = m_shared, s, ms = DimensionMs()] {
      return FetchList(shared, "dimension-list", s, ms);
    }));
  for (const DimensionServer& s : patchLines)
    patchListWork.push_back(Spawn<ListAnswer>([shared = m_shared, s, ms = DimensionMs()] {
      return FetchList(shared, "patch-server", s, ms);
    }));
  std::vector<std::pair<std::string, std::shared_ptr<Slot<Check>>>> pageWork;
  // A page without an address gets an empty slot, so it still appears in the report as not
  // configured.
  for (const auto& [which, address] : {std::pair<std::string, std::string>{"show", urls.showUrl}, {"account", urls.accountUrl}})
    if (!address.empty())
      pageWork.emplace_back(which, Spawn<Check>([url = address, ms = GeneralMs(), deadline = m_shared->deadline, note = ProxyNote()] {
                              return WebCheck("page", url, "", ms, deadline, note);
                            }));
    else
      pageWork.emplace_back(which, nullptr);
  // The local copy is what the launcher falls back to: its dimensions are tried at once,
  // so a list server that never answers does not hold them up.
  std::vector<ServerInfo_c> localDims;
  // Filtered for this client in the same way as a server's list. What the parser had to say about
  // the local copy is dropped, not quoted in a check.
  if (std::optional<std::string> cached = platform::Fs().ReadFile(data + "dimensions.txt")) {
    ServerInfo_c entry;
    std::size_t pos = 0;
    while (entry.ParseEntry(*cached, pos))
      if ((entry.m_strVersion == "TESTCLIENT") == (m_localVersion == "TESTCLIENT")) localDims.push_back(entry);
    m_front->TakeMessages();
  }
  for (const ServerInfo_c& d : localDims) StartDimension(d);

  std::vector<Check> lists, dimensionChecks, pages, patches;
  // Stands in for a worker that did not answer in time. ok stays false, and the time is counted
  // from the start of the run.
  auto late = [&](const std::string& kind, const std::string& target) {
    Check c;
    c.kind = kind;
    c.target = target;
    c.ms = MsSince(started);
    c.detail = "no answer before the diagnosis's time ran out";
    return c;
  };

  // The dimension list: the first one the launcher would take names the dimensions.
  std::vector<ServerInfo_c> dims;
  std::string from;
  bool fromList = false;
  if (servers.empty()) {
    // With network set to false, Judge blames the installation and not the connection.
    Check c = Failed("dimension-list", m_ctx.Safe(urlFile), "Error in '" + urlFile + "': Dimension is missing. Please reinstall.");
    c.network = false;
    lists.push_back(c);
  }
  // Every list server is waited for and reported, but only the first one that yields dimensions
  // decides which are checked.
  for (std::size_t i = 0; i < servers.size(); ++i) {
    std::optional<ListAnswer> a = listWork[i]->WaitUntil(m_shared->deadline);
    Check c = a ? a->check : late("dimension-list", servers[i].host + ":" + std::to_string(servers[i].port) + servers[i].path);
    if (a && a->http.accepted) {
      std::string detail;
      std::vector<ServerInfo_c> list = Dimensions(a->http.body, detail);
      c.detail += detail;
      // A list that arrived but names no dimension for this client is a failure, even though the
      // fetch went well.
      c.ok = !list.empty();
      if (!fromList && !list.empty()) dims = std::move(list), fromList = true;
    }
    Finished(c);
    lists.push_back(c);
  }
  // The local copy steps in when no list was usable; the note in from then marks each dimension
  // line.
  if (!fromList) {
    dims = localDims;
    from = " (from the local copy dimensions.txt)";
  }
  // Ports that the local copy named as well are already being tried, so only new ones start here.
  for (const ServerInfo_c& d : dims) StartDimension(d);

  // The patch servers, once their list is in.
  std::vector<std::string> patchServers;
  Check patchList;
  patchList.kind = "patch-server";
  // Stops at the first list that names a server. Until then patchList is replaced each time, so
  // the last failure is the one left to report.
  for (std::size_t i = 0; i < patchLines.size() && patchServers.empty(); ++i) {
    std::optional<ListAnswer> a = patchListWork[i]->WaitUntil(m_shared->deadline);
    patchList = a ? a->check : late("patch-server", patchLines[i].host + ":" + std::to_string(patchLines[i].port) + patchLines[i].path);
    // patchList is reported only when no patch server was found, so a fetch that went well must
    // not make it count as a success.
    patchList.ok = false;
    if (a && a->http.accepted) {
      patchServers = ParsePatchServerText(a->http.body);
      if (patchServers.empty()) patchList.detail += "the patch server list is empty";
    }
  }
  if (patchServers.size() > kMaxPatchServers) {
    std::cerr << "velmora-support: only the first " << kMaxPatchServers << " patch servers were tried\n";
    patchServers.resize(kMaxPatchServers);
  }
  std::vector<std::pair<std::string, std::shared_ptr<Slot<Check>>>> patchWork;
  for (const std::string& server : patchServers) {
    // The check asks for the patcher's file at each server; the range "0-0" requests just its
    // first byte.
    const std::string address = MaintenanceAddress(server, m_localVersion, kPatcherFileName);
    patchWork.emplace_back(address, Spawn<Check>([address, ms = GeneralMs(), deadline = m_shared->deadline, note = ProxyNote()] {
                             return WebCheck("patch-server", address, "0-0", ms, deadline, note);
                           }));
  }
  // A list that worked gets no line of its own; its servers are the checks then.
  if (patchServers.empty()) {
    if (patchLines.empty()) {
      patchList.detail = "DimensionServer.url names no server";
      patchList.network = false;
    }
    Finished(patchList);
    patches.push_back(patchList);
  }

  // The dimensions, in the list's order; a host:port named twice was connected once.
  bool cut = false;
  for (const ServerInfo_c& d : dims) {
    // The comparison only adds to the detail. A dimension with another version still counts as ok
    // when its port answers.
    const VersionVerdict v = CompareVersions(m_localVersion, d.m_strVersion);
    std::string version = "version " + d.m_strVersion;
    if (v.needsPatch)
      version += ", newer than this client's " + m_localVersion + ": Login starts the patcher";
    else if (v.oldServer)
      version += ", older than this client's " + m_localVersion;
    else
      version += ", as this client";
    for (std::int32_t port : d.m_Ports) {
      const std::string key = d.m_strConnect + ":" + std::to_string(port);
      auto work = m_dimensionWork.find(key);
      // StartDimension has run for everything in dims, so a missing key can only mean that the
      // limit was reached.
      if (work == m_dimensionWork.end()) {
        cut = true;
        continue;
      }
      Check c;
      c.kind = "dimension";
      c.dimension = true;
      c.name = d.m_strDescription;
      c.host = d.m_strConnect;
      c.port = port;
      c.target = d.m_strDescription + " " + key;
      // Two dimensions that share a host:port each get a line, both filled from the one answer.
      if (std::optional<DimensionAnswer> a = work->second->WaitUntil(m_shared->deadline)) {
        c.ms = a->ms;
        c.ok = a->error == 0;
        if (!c.ok) c.error = a->error;
        c.lookupMs = a->lookupMs;
        c.samples = a->samples;
        const SampleStats st = Stats(a->samples);
        // Reads like "; 5 connects, 1 lost, min/mean/max 10.0/20.0/30.0 ms"; the times are left
        // out when every connect was lost.
        std::string numbers = "; " + std::to_string(st.sent) + " connects, " + std::to_string(st.lost) + " lost";
        if (st.lost < st.sent)
          numbers += ", min/mean/max " + OneDecimal(st.min) + "/" + OneDecimal(st.mean) + "/" + OneDecimal(st.max) + " ms";
        c.detail = a->lookupNote + a->result + numbers + "; " + version + from;
      } else {
        c.ms = MsSince(started);
        c.error = platform::kSockTimedOut;
        // Entered as five lost samples, so the JSON keeps its form; the look-up time stays null.
        c.samples.assign(kSamples, std::nullopt);
        c.detail = "no answer before the diagnosis's time ran out; " + version + from;
      }
      Finished(c);
      dimensionChecks.push_back(c);
    }
  }
  if (cut) std::cerr << "velmora-support: only the first " << kMaxConnectChecks << " dimension ports were tried\n";

  for (auto& [which, work] : pageWork) {
    Check c;
    // An empty slot means that no address was configured, not that the answer is late.
    if (!work) {
      c = Failed("page", which, "velmoralauncher.url names no " + which + " page");
      c.network = false;
    } else if (std::optional<Check> a = work->WaitUntil(m_shared->deadline)) {
      c = *a;
      c.detail = which + " page: " + c.detail;
    } else {
      c = late("page", which == "show" ? urls.showUrl : urls.accountUrl);
      c.detail = which + " page: " + c.detail;
    }
    Finished(c);
    pages.push_back(c);
  }
  for (auto& [address, work] : patchWork) {
    std::optional<Check> a = work->WaitUntil(m_shared->deadline);
    Check c = a ? *a : late("patch-server", address);
    Finished(c);
    patches.push_back(c);
  }

  std::vector<Check> checks;
  for (std::vector<Check>* group : {&lists, &dimensionChecks, &pages, &patches})
    checks.insert(checks.end(), group->begin(), group->end());
  // Judged from the same checks that are printed, so the verdict cannot differ from the lines
  // above it.
  const Verdict verdict = Judge(checks);
  const double seconds = MsSince(started) / 1000;

  std::size_t ok = 0;
  for (const Check& c : checks) ok += c.ok ? 1 : 0;
  const std::size_t failed = checks.size() - ok;
  // One JSON object a line: the header, the checks, the verdict, then the summary. The header and
  // the details are printed only now, when everything has been collected.
  if (m_json) {
    m_out << HeaderJson() << "\n";
    for (const Check& c : checks) m_out << CheckJson(c, m_ctx) << "\n";
    m_out << JsonLine().Raw("verdict", JsonLine().Str("code", verdict.code).Str("text", verdict.text).Text()).Text() << "\n";
    m_out << JsonLine()
                 .Raw("summary", JsonLine().Int("ok", static_cast<std::int64_t>(ok))
                                     .Int("failed", static_cast<std::int64_t>(failed))
                                     .Num("seconds", seconds)
                                     .Text())
                 .Text()
          << "\n";
  } else {
    m_out << "Installation: " << m_ctx.root << "\n";
    m_out << "Support tool: " << BuildVersion() << "\n";
    m_out << "Client version: " << (m_localVersion.empty() ? "unknown (no version.id)" : m_localVersion) << "\n";
    m_out << "Time-outs: dimension checks " << ShortNumber(DimensionSeconds()) << " s, pages and patch servers "
          << ShortNumber(GeneralSeconds()) << " s"
          << (m_ctx.options.timeout ? " (--timeout)" : " (Timeouts.ini, at most " + ShortNumber(kCapSeconds) + " s)") << "\n";
    if (m_proxies.empty()) {
      m_out << "Proxy variables: none\n";
    } else {
      m_out << "Proxy variables (used for the pages and patch servers; the dimension list and the login connect "
               "directly):\n";
      for (const ProxySetting& p : m_proxies) m_out << "  " << p.name << "=" << p.value << "\n";
    }
    m_out << "\n";
    TextTable table({"CHECK", "TARGET", "RESULT", "MS", "DETAIL"});
    for (const Check& c : checks) table.Add({c.kind, c.target, c.ok ? "ok" : "FAILED", OneDecimal(c.ms), c.detail});
    m_out << table.Text() << "\n";
    m_out << ok << " answered, " << failed << " failed, in " << OneDecimal(seconds) << " s.\n";
    m_out << "Verdict: " << verdict.text << "\n";
  }
  m_out.flush();
  // The exit status follows the failed count and not the verdict. A check with nothing to try,
  // such as a page that is not configured, is in that count although Judge leaves it out.
  return failed == 0 ? kExitOk : kExitProblems;
}

}  // namespace

int RunDiagnose(const SupportContext& ctx, std::ostream& out, bool json) {
  // The cast gives null when a front end of another type is installed; the run then uses its own,
  // since Diagnosis needs to collect the messages.
  QuietFrontEnd* front = ui::HasFrontEnd() ? dynamic_cast<QuietFrontEnd*>(&ui::Front()) : nullptr;
  QuietFrontEnd own;
  if (!front) {
    front = &own;
    ui::SetFrontEnd(&own);
  }
  Diagnosis d(ctx, out, json, front);
  const int status = d.Run();
  // own ends with this function, so the global pointer must not go on referring to it. A front end
  // that was found in place is left alone.
  if (front == &own) ui::SetFrontEnd(nullptr);
  return status;
}

}  // namespace support
