// diagnose: the network path of a login, without logging in.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ostream>

#include "app/StartupChecks.h"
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
#include "supporttool/ProgressBar.h"
#include "supporttool/QuietFrontEnd.h"
#include "supporttool/SupportTool.h"
#include "supporttool/TextTable.h"
#include "ui/FrontEnd.h"
#include "upkeep/EssentialDownload.h"
#include "upkeep/IntegrityCheck.h"
#include "windows/MainWindowFiles.h"

namespace support {

namespace {

struct Check {
  std::string kind;  // "dimension-list", "dimension", "page", "patch-server"
  std::string target;
  bool ok = false;
  double ms = 0;
  std::string detail;
  // Dimension checks only.
  bool dimension = false;
  std::string name, host;
  int port = 0;
  std::optional<int> error;
};

// A check that could not be made at all.
Check Failed(const std::string& kind, const std::string& target, const std::string& detail) {
  Check c;
  c.kind = kind;
  c.target = target;
  c.detail = detail;
  return c;
}

std::string CheckJson(const Check& c) {
  JsonLine line;
  line.Str("check", c.kind).Str("target", c.target).Bool("ok", c.ok).Num("ms", c.ms).Str("detail", c.detail);
  if (c.dimension) {
    line.Str("name", c.name).Str("host", c.host).Int("port", c.port);
    if (c.error)
      line.Int("error", *c.error);
    else
      line.Null("error");
  }
  return line.Text();
}

// A proxy address without its user and password: they are secrets.
std::string WithoutCredentials(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = address.find('@', hostStart);
  const std::size_t slash = address.find('/', hostStart);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return address;
  return address.substr(0, hostStart) + "***@" + address.substr(at + 1);
}

struct ProxySetting {
  std::string name, value;
};

std::vector<ProxySetting> ProxyVariables() {
  std::vector<ProxySetting> found;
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

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The look-up the launcher makes before it connects: an address is looked up by
// address, a name by name, "try again" answered by up to 20 attempts.
platform::HostAddresses LookUp(const std::string& host) {
  platform::HostAddresses a;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (IsDottedHost(host)) {
      if (std::optional<platform::Ipv4> ip = platform::ParseDottedIpv4(host)) {
        a = platform::Resolver().LookupAddress(*ip);
      } else {
        a = platform::HostAddresses{};
        a.error = platform::kSockHostNotFound;
      }
    } else {
      a = platform::Resolver().LookupName(host);
    }
    if (a.ok || a.error != platform::kSockTryAgain) break;
    platform::Clk().Sleep(100);
  }
  return a;
}

// The addresses the launcher would try: what the look-up gave (0.0.0.0 stands for the
// host text), or the host text itself when it gave nothing.
std::vector<std::string> Candidates(const std::string& host, const platform::HostAddresses& a) {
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

class Diagnosis {
 public:
  Diagnosis(const SupportContext& ctx, std::ostream& out, bool json, QuietFrontEnd* front)
      : m_ctx(ctx), m_out(out), m_json(json), m_front(front), m_bar("diagnose", ctx.progress) {}

  int Run();

 private:
  void Add(Check c);
  void Progress(const std::string& note) { m_bar.Show(m_checks.size(), m_checks.size() + 1, note); }
  unsigned DimensionMs() const;
  unsigned GeneralMs() const;
  // The dimension list of one server line, and its dimensions when the launcher would take them.
  std::vector<ServerInfo_c> DimensionList(const DimensionServer& server);
  void DimensionChecks(const std::vector<ServerInfo_c>& dims, const std::string& from);
  void PageCheck(const std::string& which, const std::string& address);
  void PatchServerChecks(const std::vector<DimensionServer>& servers);
  // A web address fetched as the page view or the patcher download would: status and time.
  Check WebCheck(const std::string& kind, const std::string& address, const std::string& range);
  std::string ProxyNote() const;

  const SupportContext& m_ctx;
  std::ostream& m_out;
  bool m_json;
  QuietFrontEnd* m_front;
  ProgressBar m_bar;
  std::vector<Check> m_checks;
  std::string m_localVersion;
  std::vector<ProxySetting> m_proxies;
};

unsigned Diagnosis::DimensionMs() const {
  const double s = m_ctx.options.timeout ? *m_ctx.options.timeout : DimensionTimeout.load();
  return static_cast<unsigned>(s * 1000);
}

unsigned Diagnosis::GeneralMs() const {
  const double s = m_ctx.options.timeout ? *m_ctx.options.timeout : GeneralTimeout.load();
  return static_cast<unsigned>(s * 1000);
}

void Diagnosis::Add(Check c) {
  if (m_json) {
    m_bar.Clear();
    m_out << CheckJson(c) << "\n";
    m_out.flush();
  }
  m_checks.push_back(std::move(c));
}

std::string Diagnosis::ProxyNote() const {
  if (m_proxies.empty()) return "";
  std::string names;
  for (const ProxySetting& p : m_proxies) names += (names.empty() ? "" : ", ") + p.name;
  return "; proxy variables set: " + names;
}

std::vector<ServerInfo_c> Diagnosis::DimensionList(const DimensionServer& server) {
  Check c;
  c.kind = "dimension-list";
  c.target = server.host + ":" + std::to_string(server.port) + server.path;
  Progress(c.target);
  const auto started = std::chrono::steady_clock::now();
  const platform::HostAddresses a = LookUp(server.host);
  std::vector<ServerInfo_c> accepted;
  if (!a.ok) {
    // The launcher would ask whether to try the name itself; that connect fails the same way.
    c.ms = MsSince(started);
    c.detail = LookupNote(server.host, a) + "no dimension list";
    Add(c);
    return accepted;
  }
  LauncherHttpResult r;
  std::string from;
  for (const std::string& address : Candidates(server.host, a)) {
    r = LauncherHttpGet(address, server.port, server.path, DimensionMs());
    from = address;
    if (r.accepted) break;
  }
  c.ms = r.ms;
  std::string detail = LookupNote(server.host, a);
  if (r.status) detail += "HTTP " + std::to_string(r.status) + ", ";
  if (!r.accepted) {
    c.detail = detail + r.failure;
    Add(c);
    return accepted;
  }
  ServerInfo_c entry;
  int parsed = 0;
  m_front->TakeMessages();
  std::size_t pos = 0;
  while (entry.ParseEntry(r.body, pos)) {
    ++parsed;
    // A normal client lists only normal dimensions, a test client only test ones.
    if ((entry.m_strVersion == "TESTCLIENT") == (m_localVersion == "TESTCLIENT")) accepted.push_back(entry);
  }
  detail += std::to_string(r.body.size()) + " bytes, " + std::to_string(parsed) + " dimensions parsed, " +
            std::to_string(accepted.size()) + " for this client";
  for (const std::string& m : m_front->TakeMessages()) detail += "; the launcher would say \"" + m + "\"";
  c.ok = !accepted.empty();
  c.detail = detail;
  Add(c);
  return accepted;
}

// A list from a server is outside input: a few hundred connects are a diagnosis, a
// hundred thousand would be a scan.
constexpr std::size_t kMaxConnectChecks = 256;
constexpr std::size_t kMaxPatchServers = 64;

void Diagnosis::DimensionChecks(const std::vector<ServerInfo_c>& dims, const std::string& from) {
  std::size_t connects = 0;
  for (const ServerInfo_c& d : dims) {
    const platform::HostAddresses a = LookUp(d.m_strConnect);
    const std::vector<std::string> candidates = Candidates(d.m_strConnect, a);
    const VersionVerdict v = CompareVersions(m_localVersion, d.m_strVersion);
    std::string version = "version " + d.m_strVersion;
    if (v.needsPatch)
      version += ", newer than this client's " + m_localVersion + ": Login starts the patcher";
    else if (v.oldServer)
      version += ", older than this client's " + m_localVersion;
    else
      version += ", as this client";
    for (std::int32_t port : d.m_Ports) {
      if (++connects > kMaxConnectChecks) {
        std::cerr << "velmora-support: only the first " << kMaxConnectChecks << " dimension ports were tried\n";
        return;
      }
      Check c;
      c.kind = "dimension";
      c.dimension = true;
      c.name = d.m_strDescription;
      c.host = d.m_strConnect;
      c.port = port;
      c.target = d.m_strDescription + " " + d.m_strConnect + ":" + std::to_string(port);
      Progress(c.target);
      const auto started = std::chrono::steady_clock::now();
      std::string result;
      int error = 0;
      for (const std::string& address : candidates) {
        platform::TcpSocket s;
        s.SetTimeouts(DimensionMs(), DimensionMs());
        if (s.Create() && s.Connect(address, port)) {
          result = "connected to " + address + ":" + std::to_string(port);
          error = 0;
          break;
        }
        error = s.LastError();
        result = address + ":" + std::to_string(port) + ": " + platform::SocketErrorText(error) + " (" +
                 std::to_string(error) + ")";
      }
      c.ms = MsSince(started);
      c.ok = error == 0;
      if (!c.ok) c.error = error;
      c.detail = LookupNote(d.m_strConnect, a) + result + "; " + version + from;
      Add(c);
    }
  }
}

Check Diagnosis::WebCheck(const std::string& kind, const std::string& address, const std::string& range) {
  Check c;
  c.kind = kind;
  c.target = address;
  Progress(address);
  // The temporary file lies outside the installation and goes with the download.
  const std::string scratch = platform::TempFolder() + "velmora-support-check-" + platform::FormatLocalTime("%H%M%S") +
                              "-" + std::to_string(platform::Clk().TickMs());
  platform::DownloadOptions options;
  const unsigned ms = GeneralMs();
  options.connectTimeoutSeconds = static_cast<long>((ms + 999) / 1000);
  options.stallTimeoutSeconds = options.connectTimeoutSeconds;
  options.range = range;
  constexpr std::uint64_t kMaxPage = 1u << 20;
  bool answered = false;
  const auto started = std::chrono::steady_clock::now();
  // Once the answer's header is in, the status is known: a ranged check stops there,
  // a page once it is whole (or its first megabyte is in).
  platform::Download d(address, scratch, [&](const platform::DownloadProgress& p) {
    if (p.beginData) answered = true;
    if (answered && !range.empty()) return false;
    if (p.soFar > kMaxPage) return false;
    return MsSince(started) < ms;
  }, options);
  while (!d.Step(50)) {
  }
  const platform::DownloadResult r = d.Result();
  c.ms = MsSince(started);
  platform::Fs().Delete(scratch);
  if (r.ok || (r.cancelled && answered)) {
    c.ok = true;
    c.detail = "HTTP " + std::to_string(r.httpStatus);
    if (range.empty()) c.detail += r.ok ? ", " + std::to_string(r.bytes) + " bytes" : ", more than 1 MiB";
  } else if (r.cancelled) {
    c.detail = "no answer within the time-out";
  } else {
    c.detail = r.error;
  }
  c.detail += ProxyNote();
  return c;
}

void Diagnosis::PageCheck(const std::string& which, const std::string& address) {
  if (address.empty()) {
    Add(Failed("page", which, "velmoralauncher.url names no " + which + " page"));
    return;
  }
  Check c = WebCheck("page", address, "");
  c.detail = which + " page: " + c.detail;
  Add(c);
}

void Diagnosis::PatchServerChecks(const std::vector<DimensionServer>& servers) {
  std::vector<std::string> patchServers;
  Check list;
  list.kind = "patch-server";
  for (const DimensionServer& s : servers) {
    list.target = s.host + ":" + std::to_string(s.port) + s.path;
    Progress(list.target);
    const platform::HostAddresses a = LookUp(s.host);
    if (!a.ok) {
      list.detail = LookupNote(s.host, a) + "no patch server list";
      continue;
    }
    LauncherHttpResult r;
    for (const std::string& address : Candidates(s.host, a)) {
      r = LauncherHttpGet(address, s.port, s.path, DimensionMs());
      if (r.accepted) break;
    }
    list.ms = r.ms;
    if (r.accepted) patchServers = ParsePatchServerText(r.body);
    if (!patchServers.empty()) break;
    list.detail = r.accepted ? "the patch server list is empty" : "no patch server list: " + r.failure;
  }
  if (patchServers.empty()) {
    if (list.target.empty()) list.detail = "DimensionServer.url names no server";
    Add(list);
    return;
  }
  if (patchServers.size() > kMaxPatchServers) {
    std::cerr << "velmora-support: only the first " << kMaxPatchServers << " patch servers were tried\n";
    patchServers.resize(kMaxPatchServers);
  }
  for (const std::string& server : patchServers) {
    const std::string address = MaintenanceAddress(server, m_localVersion, kPatcherFileName);
    Add(WebCheck("patch-server", address, "0-0"));
  }
}

int Diagnosis::Run() {
  ReadTimeouts();
  m_proxies = ProxyVariables();
  if (std::optional<std::string> v = platform::Fs().ReadFile(ClientFolder() + "version.id"))
    m_localVersion = ParseVersionId(*v).version;
  const std::string data = LauncherDataFolder();
  const std::string urlFile = data + "DimensionServer.url";
  std::optional<std::string> serverText = platform::Fs().ReadFile(urlFile);
  const std::vector<DimensionServer> servers =
      serverText ? ParseDimensionServerLines(*serverText, false) : std::vector<DimensionServer>{};

  std::vector<ServerInfo_c> dims;
  std::string from;
  if (servers.empty()) {
    Add(Failed("dimension-list", urlFile, "Error in '" + urlFile + "': Dimension is missing. Please reinstall."));
  }
  for (const DimensionServer& s : servers) {
    std::vector<ServerInfo_c> list = DimensionList(s);
    if (dims.empty() && !list.empty()) dims = std::move(list), from = "";
  }
  if (dims.empty()) {
    // The launcher falls back to its local copy; its dimensions are then the ones tried.
    if (std::optional<std::string> cached = platform::Fs().ReadFile(data + "dimensions.txt")) {
      ServerInfo_c entry;
      std::size_t pos = 0;
      while (entry.ParseEntry(*cached, pos))
        if ((entry.m_strVersion == "TESTCLIENT") == (m_localVersion == "TESTCLIENT")) dims.push_back(entry);
      from = " (from the local copy dimensions.txt)";
    }
  }
  DimensionChecks(dims, from);

  UrlSettings urls;
  std::string noKey;
  if (std::optional<std::string> text = platform::Fs().ReadFile(data + "velmoralauncher.url"))
    ParseUrlFile(*text, RootFolder(), noKey, urls);
  PageCheck("show", urls.showUrl);
  PageCheck("account", urls.accountUrl);

  PatchServerChecks(serverText ? ParseDimensionServerLines(*serverText, true) : std::vector<DimensionServer>{});
  m_bar.Clear();

  std::size_t ok = 0;
  for (const Check& c : m_checks) ok += c.ok ? 1 : 0;
  const std::size_t failed = m_checks.size() - ok;
  if (m_json) {
    m_out << JsonLine()
                 .Raw("summary", JsonLine().Int("ok", static_cast<std::int64_t>(ok))
                                     .Int("failed", static_cast<std::int64_t>(failed))
                                     .Text())
                 .Text()
          << "\n";
  } else {
    m_out << "Installation: " << m_ctx.root << "\n";
    m_out << "Client version: " << (m_localVersion.empty() ? "unknown (no version.id)" : m_localVersion) << "\n";
    m_out << "Time-outs: dimension checks " << ShortNumber(DimensionMs() / 1000.0) << " s, pages and patch servers "
          << ShortNumber(GeneralMs() / 1000.0) << " s" << (m_ctx.options.timeout ? " (--timeout)" : " (Timeouts.ini)")
          << "\n";
    if (m_proxies.empty()) {
      m_out << "Proxy variables: none\n";
    } else {
      m_out << "Proxy variables (used for the pages and patch servers; the dimension list and the login connect "
               "directly):\n";
      for (const ProxySetting& p : m_proxies) m_out << "  " << p.name << "=" << p.value << "\n";
    }
    m_out << "\n";
    TextTable table({"CHECK", "TARGET", "RESULT", "MS", "DETAIL"});
    for (const Check& c : m_checks)
      table.Add({c.kind, c.target, c.ok ? "ok" : "FAILED", OneDecimal(c.ms), c.detail});
    m_out << table.Text() << "\n";
    m_out << ok << " answered, " << failed << " failed.\n";
  }
  m_out.flush();
  return failed == 0 ? kExitOk : kExitProblems;
}

}  // namespace

int RunDiagnose(const SupportContext& ctx, std::ostream& out, bool json) {
  QuietFrontEnd* front = ui::HasFrontEnd() ? dynamic_cast<QuietFrontEnd*>(&ui::Front()) : nullptr;
  QuietFrontEnd own;
  if (!front) {
    front = &own;
    ui::SetFrontEnd(&own);
  }
  Diagnosis d(ctx, out, json, front);
  const int status = d.Run();
  if (front == &own) ui::SetFrontEnd(nullptr);
  return status;
}

}  // namespace support
