// SPDX-License-Identifier: MIT
#include "dimensions/InetConnection_c.h"

#include <cstdio>
#include <cstdlib>

#include "common/ErrorLog.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "dimensions/LauncherConfig.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

namespace {

// Fetches the dimension list, the patch server list and message pages, and shows the state of the
// chosen dimension in a list box. Both lists take the same path: server lines from the data folder
// are looked up into candidate addresses, which are tried in turn until a callback accepts the
// downloaded text. Accepted dimensions go into m_Dimensions, where each index doubles as the item
// data of its row. Requests run one at a time: post one, wait for it, and only then read its text
// or post the next.
constexpr int kLookupAttempts = 20;
constexpr const char* kDidntGet = "InetConnection_c::DownloadDimensions(): Didn't get dimensions.";

using platform::Format;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Removes everything from the first match to the end, not just the match itself.
void CutAt(std::string& s, const char* part) {
  std::size_t at = s.find(part);
  if (at != std::string::npos) s.erase(at);
}

// The servers that the data folder's "DimensionServer.url" names; none, after telling
// the player, when the file is missing or names no server.
std::vector<DimensionServer> ReadServerList(const std::string& dataFolder, bool patchServers) {
  const std::string urlFile = dataFolder + "DimensionServer.url";
  std::vector<DimensionServer> servers;
  if (auto text = platform::Fs().ReadFile(urlFile)) {
    SkippedLines skipped(urlFile);
    servers = ParseDimensionServerLines(*text, patchServers, &skipped);
  }
  if (servers.empty()) {
    std::string msg = Format("Error in '%s': Dimension is missing. Please reinstall.", urlFile.c_str());
    LogError(msg);
    ui::AppMessageBox(msg);
  }
  return servers;
}

}  // namespace

// The random source is held as a callable; TryCandidates draws its starting candidate from it.
InetConnection_c::InetConnection_c(std::string dataFolder, DimensionNetwork* network)
    : m_strDataFolder(std::move(dataFolder)), m_network(network), m_random([] { return unsigned(platform::RandomNumber()); }) {}

InetConnection_c::~InetConnection_c() { ClearDimensions(); }

// The pointer is not checked, so the object needs a network before any lookup, download,
// connection test or page fetch.
DimensionNetwork& InetConnection_c::Net() { return *m_network; }

void InetConnection_c::StartProgress(const std::string& text) {
  // Hooks are optional; an empty one is skipped.
  if (m_hooks.startProgress) m_hooks.startProgress(text);
}

void InetConnection_c::StopProgress() {
  if (m_hooks.stopProgress) m_hooks.stopProgress();
}

void InetConnection_c::ClearDimensions() { m_Dimensions.clear(); }

ServerInfo_c* InetConnection_c::GetDimension(std::uintptr_t index) {
  // The pointer refers to an element of the list and goes stale once the list is cleared, which
  // DownloadDimensions and LoadCachedDimensions both do. The index is unsigned, so a -1 converted
  // to it is out of range and gives null.
  return index < m_Dimensions.size() ? &m_Dimensions[index] : nullptr;
}

bool InetConnection_c::IsAcceptedVersion(const ServerInfo_c& entry) const {
  // True when both sides are "TESTCLIENT" or neither is: a test client sees test entries alone,
  // other clients see none of them. Other version differences pass here and are marked in
  // UpdateDimensionBox.
  return (entry.m_strVersion == "TESTCLIENT") == (m_localVersion == "TESTCLIENT");
}

std::string InetConnection_c::GetPatchServer(int index) const {
  // An index outside the list gives an empty string, so callers can count up until they get one.
  if (index < 0 || index >= static_cast<int>(m_PatchServers.size())) return {};
  return m_PatchServers[static_cast<std::size_t>(index)];
}

bool InetConnection_c::ReadEntries(const std::string& text) {
  // Becomes true for any entry of an accepted version, even one left out because the list is full.
  // Entries are appended, so callers clear the list first.
  bool accepted = false;
  ServerInfo_c entry;
  std::size_t pos = 0;
  std::size_t left = 0;
  std::string leftNames;
  while (entry.ParseEntry(text, pos)) {
    if (!IsAcceptedVersion(entry)) continue;
    accepted = true;
    if (m_Dimensions.size() < kMaxDimensions) {
      m_Dimensions.push_back(entry);
      continue;
    }
    // A list no player could pick from would only make the box slow to fill.
    if (++left <= kNamedLeftDimensions) leftNames += (leftNames.empty() ? "" : ", ") + entry.m_strDescription;
  }
  // The total in the message counts accepted entries alone; those refused for their version are in
  // neither number. At most kNamedLeftDimensions names are written out and the rest are given as a
  // count.
  if (left > 0) {
    std::string line = Format("The dimension list names %zu dimensions; only the first %zu are listed. Not listed: ",
                              m_Dimensions.size() + left, kMaxDimensions) +
                       leftNames;
    if (left > kNamedLeftDimensions) line += Format(" and %zu more", left - kNamedLeftDimensions);
    LogError(line);
  }
  return accepted;
}

bool InetConnection_c::LookupHosts(const std::vector<DimensionServer>& servers, bool patchServers,
                                   std::vector<Candidate>& out) {
  // Each pass handles the whole server list afresh. Retry starts another pass, and clearing out
  // keeps addresses found in the previous pass from appearing twice. The result is false only
  // after Abort; callers stop the progress display either way.
  for (;;) {
    StartProgress("Looking up hostname...");
    out.clear();
    bool retry = false;
    for (const DimensionServer& server : servers) {
      platform::HostAddresses r;
      // Only error 11002 is repeated, up to 20 lookups per server. The dimension download pauses
      // between them, at most 19 times since the last failure leaves the loop first; the patch
      // server download does not pause.
      for (int attempt = 1;; ++attempt) {
        r = Net().LookupHost(server.host);
        if (r.ok || r.error != 11002 || attempt >= kLookupAttempts) break;
        if (!patchServers) platform::Clk().Sleep(100);
      }
      // A successful lookup without an IPv4 address is handled like a failed one and asks the
      // player.
      if (r.ok && r.ipv4 && !r.addresses.empty()) {
        for (const auto& a : r.addresses) {
          if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) {
            // An all-zero address cannot be connected to, so the host name itself becomes the
            // candidate.
            out.push_back({server.host, server.port, server.path});
            LogError("gethostbyname() returned ip address 0.0.0.0. Setting it to \"" + server.host + "\"");
            continue;
          }
          char dotted[20];
          std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
          out.push_back({dotted, server.port, server.path});
        }
        continue;
      }
      std::string text = "GetHostByName( \"" + server.host + "\" ) failed (" + HostLookupErrorText(r.error) +
                         ").\nPlease check that you are connected to the internet, and that the network-cable is "
                         "connected to the network-card.\n";
      text += patchServers
                  ? "Click Retry to try again,click Abort if you want to quit, or click Ignore to try logging in anyway\n"
                  : "Click Retry to try again, click Abort if you want to quit, or click Ignore to try logging in "
                    "anyway.\n";
      LogError(text);
      ui::Answer answer = ui::AppMessageBox(text, ui::Buttons::AbortRetryIgnore);
      if (answer == ui::Answer::Retry) {
        retry = true;
        // Leaves the server loop only; the flag then sends the outer loop round again.
        break;
      }
      if (answer == ui::Answer::Abort) {
        if (m_hooks.closeWindow) m_hooks.closeWindow();
        return false;
      }
      // Ignore keeps the unresolved name as a candidate, so the download is still attempted with
      // it.
      out.push_back({server.host, server.port, server.path});
    }
    if (!retry) return true;
  }
}

bool InetConnection_c::TryCandidates(const std::vector<Candidate>& candidates,
                                     const std::function<bool(const std::string&)>& accept) {
  // Also keeps the remainder below from dividing by zero.
  if (candidates.empty()) return false;
  const std::size_t n = candidates.size();
  // A random start spreads clients over the servers, and wrapping round still tries each candidate
  // once: with three candidates and start 2 the order is 2, 0, 1.
  const std::size_t start = m_random() % n;
  for (std::size_t k = 0; k < n; ++k) {
    const Candidate& c = candidates[(start + k) % n];
    Net().SetTimeout(DimensionTimeout.load());
    Net().RequestFile(c.address, c.port, c.path);
    if (!Net().WaitForRequest()) {
      LogError(kDidntGet);
      continue;
    }
    LogError("Successfully downloaded file " + c.path);
    // A file that arrives but is refused by the callback counts as a failed candidate, and the
    // next one is tried.
    if (accept(Net().FileText())) return true;
  }
  return false;
}

bool InetConnection_c::DownloadDimensions() {
  const std::vector<DimensionServer> servers = ReadServerList(m_strDataFolder, false);
  if (servers.empty()) return false;
  std::vector<Candidate> candidates;
  // Abort returns before the list is cleared, so the dimensions already loaded stay.
  if (!LookupHosts(servers, false, candidates)) {
    StopProgress();
    return false;
  }
  // Cleared once for all candidates. That is enough, because ReadEntries adds nothing when it
  // returns false, so a refused text leaves the list empty for the next one.
  ClearDimensions();
  bool accepted = TryCandidates(candidates, [this](const std::string& text) {
    // The local copy is what the next start falls back on: only a list that gave this
    // client a dimension may replace it, and only whole (written beside it and renamed).
    if (!ReadEntries(text)) return false;
    if (!platform::Fs().WriteFileAtomic(m_strDataFolder + "dimensions.txt", text))
      ui::AppMessageBox(
          "Could not write local copy of the dimension list. Please make sure you have write permission in the "
          "Velmora Online directory.",
          ui::Buttons::Ok, ui::Icon::Exclamation);
    // A failed write costs only the local copy; the downloaded list is still used.
    return true;
  });
  StopProgress();
  return accepted;
}

bool InetConnection_c::LoadCachedDimensions() {
  auto text = platform::Fs().ReadFile(m_strDataFolder + "dimensions.txt");
  // A missing file leaves the current list alone, while a file without an accepted entry leaves it
  // empty.
  if (!text) return false;
  ClearDimensions();
  return ReadEntries(*text);
}

void InetConnection_c::DownloadPatchServers() {
  const std::vector<DimensionServer> servers = ReadServerList(m_strDataFolder, true);
  if (servers.empty()) return;
  std::vector<Candidate> candidates;
  if (LookupHosts(servers, true, candidates)) {
    TryCandidates(candidates, [this](const std::string& text) {
      std::vector<std::string> lines = ParsePatchServerText(text);
      // New lines go behind those of earlier calls. An empty result adds nothing and makes
      // TryCandidates move on to the next server.
      m_PatchServers.insert(m_PatchServers.end(), lines.begin(), lines.end());
      return !lines.empty();
    });
  }
  StopProgress();
}

std::string InetConnection_c::SavedDimension() const {
  return ConfigString(LoadLauncherConfig(), "SelectedDimension").value_or(std::string());
}

// The box is filled in one step each time (rows in list order, each row's item data its
// index): one step per row redraws the whole box per row.
void InetConnection_c::UpdateDimensionBox(ui::Dialog* dlg, int boxId) {
  StartProgress("Updating dimensions...");
  const std::string saved = SavedDimension();
  // A missing dialog or box does not end the update: the connection test and the markers below
  // still run, for the first dimension.
  const bool box = dlg && dlg->HasItem(boxId);
  std::vector<std::uintptr_t> indices(m_Dimensions.size());
  // Each row's item data is its position in m_Dimensions, the index GetDimension takes.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  // Built anew for each fill, since the display names change between them.
  const auto rows = [this] {
    std::vector<std::string> names;
    names.reserve(m_Dimensions.size());
    for (const ServerInfo_c& e : m_Dimensions) names.push_back(e.m_strDisplayName);
    return names;
  };
  // Stays at the first row when the saved name matches none. The comparison uses the description,
  // because the display name carries markers; with duplicates the last match wins.
  std::size_t selected = 0;
  if (box) {
    for (std::size_t i = 0; i < m_Dimensions.size(); ++i) {
      m_Dimensions[i].m_bUp = false;
      if (EqualsNoCase(m_Dimensions[i].m_strDescription, saved)) selected = i;
    }
    dlg->SetItems(boxId, rows(), indices, static_cast<int>(selected));
  } else {
    LogError("Dimension combobox doesn't exist?!");
  }

  if (!m_Dimensions.empty()) {
    if (selected >= m_Dimensions.size()) selected = 0;
    ServerInfo_c& e = m_Dimensions[selected];
    if (box) {
      // The note goes into a copy, so it never becomes part of the stored display name.
      std::vector<std::string> checking = rows();
      checking[selected] += " => checking connection";
      dlg->SetItems(boxId, std::move(checking), indices, static_cast<int>(selected));
    }
    // Only the selected dimension is tested, and the call blocks until the answer or failure is
    // in. The fill above comes first so that the player sees which row is being checked.
    Net().SetTimeout(DimensionTimeout.load());
    Net().TestConnection(e);
    e.m_bUp = Net().WaitForRequest();
    e.m_bConnectionDown = !e.m_bUp;

    if (e.m_bUp) {
      // This also drops markers that follow " (Down)"; the steps below add back those that still
      // hold. "X (Down) (Locked)" becomes "X" and then "X (Locked)".
      CutAt(e.m_strDisplayName, " (Down)");
    } else if (!Contains(e.m_strDisplayName, " (Down)")) {
      e.m_strDisplayName += " (Down)";
    }
    if (e.m_bLocked) {
      if (!Contains(e.m_strDisplayName, " (Locked)")) e.m_strDisplayName += " (Locked)";
    } else {
      CutAt(e.m_strDisplayName, " (Locked)");
    }
    VersionVerdict v = CompareVersions(m_localVersion, e.m_strVersion);
    e.m_bNeedsPatch = v.needsPatch;
    e.m_bOldServer = v.oldServer;
    // needsPatch is tested first because both flags can be set, and one marker is added at most.
    // Adding it clears m_bUp even after a good connection test, while m_bConnectionDown keeps the
    // result of that test.
    if (e.m_bNeedsPatch) {
      if (!Contains(e.m_strDisplayName, " (Need patch)")) {
        e.m_strDisplayName += " (Need patch)";
        e.m_bUp = false;
      }
    } else if (e.m_bOldServer) {
      if (!Contains(e.m_strDisplayName, " (Old server)")) {
        e.m_strDisplayName += " (Old server)";
        e.m_bUp = false;
      }
    }
  }

  if (box) {
    selected = 0;
    for (std::size_t i = 0; i < m_Dimensions.size(); ++i)
      if (EqualsNoCase(m_Dimensions[i].m_strDescription, saved)) selected = i;
    // The last fill replaces the checking note with the final markers; -1 selects no row when the
    // list is empty.
    dlg->SetItems(boxId, rows(), indices, m_Dimensions.empty() ? -1 : static_cast<int>(selected));
  }
  StopProgress();
}

bool InetConnection_c::FetchMessagePage(const std::string& address) {
  std::string host, path;
  SplitPageAddress(address, host, path);
  // A port written in the address ("host:8080") is used as the port: sent as part of
  // the host name it could never be fetched.
  std::string connectHost = host;
  int port = 80;
  std::size_t colon = host.rfind(':');
  // Only digits up to the end of the host count as a port. "h:8080" connects to "h" on 8080; "h:"
  // keeps its colon and port 80.
  if (colon != std::string::npos && colon + 1 < host.size() &&
      host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    connectHost = host.substr(0, colon);
  }
  // No timeout is set here, unlike for the downloads and the connection test.
  Net().RequestFile(connectHost, port, path);
  if (Net().WaitForRequest()) {
    m_strMessageText.clear();
    m_strMessageText = MessageTextFromPage(Net().FileText());
    return true;
  }
  // The notice names the host as the address wrote it, port included. m_strMessageText is filled
  // on both paths; the return value tells whether it came from the page.
  m_strMessageText = UnavailableSiteText(host, Site().SupportContact);
  return false;
}
