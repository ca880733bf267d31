// SPDX-License-Identifier: MIT
#pragma once
// The main window's dimension directory: downloads "dimensions.txt" from a dimension
// server (falling back to the local copy), fills and checks the dimension box, fetches
// the patch server list and the web site's message pages as plain text.
//   InetConnection_c inet(LauncherDataFolder(), &network);
//   inet.SetHooks({startProgress, stopProgress, closeWindow});
//   if (inet.DownloadDimensions() || inet.LoadCachedDimensions()) inet.UpdateDimensionBox(&dlg, 1008);

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dimensions/DimensionNetwork.h"
#include "dimensions/DimensionText.h"
#include "dimensions/ServerInfo_c.h"

namespace ui {
class Dialog;
}

class InetConnection_c {
 public:
  // Far more dimensions than a player can choose from; the rest of a list is logged.
  static constexpr std::size_t kMaxDimensions = 256;
  static constexpr std::size_t kNamedLeftDimensions = 20;

  struct Hooks {
    std::function<void(const std::string&)> startProgress;
    std::function<void()> stopProgress;
    std::function<void()> closeWindow;  // a posted close request to the main window
  };

  // dataFolder: CdImageFolder() + "data/launcher/". network: not owned, never null.
  InetConnection_c(std::string dataFolder, DimensionNetwork* network);
  ~InetConnection_c();
  InetConnection_c(const InetConnection_c&) = delete;
  InetConnection_c& operator=(const InetConnection_c&) = delete;

  void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  // The local client version (version.id): the lists keep the dimensions it may play.
  void SetLocalVersion(std::string version) { m_localVersion = std::move(version); }
  const std::string& LocalVersion() const { return m_localVersion; }
  // Picks the first candidate tried; the product uses a pseudo-random number.
  void SetRandom(std::function<unsigned()> random) { m_random = std::move(random); }

  bool DownloadDimensions();
  bool LoadCachedDimensions();
  // Fills the combo box boxId of dlg (either may be absent), selects the saved
  // dimension, tests it and marks its status.
  void UpdateDimensionBox(ui::Dialog* dlg, int boxId);
  void DownloadPatchServers();
  std::string GetPatchServer(int index) const;
  int GetPatchServerCount() const { return static_cast<int>(m_PatchServers.size()); }
  bool IsAcceptedVersion(const ServerInfo_c& entry) const;

  bool FetchMessagePage(const std::string& address);
  std::string GetMessageText() const { return m_strMessageText; }
  static void HtmlToText(std::string& text) { ::HtmlToText(text); }

  std::vector<ServerInfo_c>& Dimensions() { return m_Dimensions; }
  ServerInfo_c* GetDimension(std::uintptr_t index);
  void ClearDimensions();
  const std::string& DataFolder() const { return m_strDataFolder; }

 private:
  struct Candidate {
    std::string address;
    int port = 0;
    std::string path;
  };
  DimensionNetwork& Net();
  // The host lookup pass; false when the player chose Abort.
  bool LookupHosts(const std::vector<DimensionServer>& servers, bool patchServers, std::vector<Candidate>& out);
  // Tries each candidate once, starting at a random one, until accept takes a text.
  bool TryCandidates(const std::vector<Candidate>& candidates, const std::function<bool(const std::string&)>& accept);
  bool ReadEntries(const std::string& text);
  void StartProgress(const std::string& text);
  void StopProgress();
  std::string SavedDimension() const;

  std::vector<ServerInfo_c> m_Dimensions;
  std::vector<std::string> m_PatchServers;
  std::string m_strMessageText;
  std::string m_strDataFolder;

  DimensionNetwork* m_network;
  Hooks m_hooks;
  std::string m_localVersion;
  std::function<unsigned()> m_random;
};
