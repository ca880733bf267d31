// SPDX-License-Identifier: MIT
#pragma once
// The main window as the essential-file download sees it.
//   if (m_bEssentialDownloadPending) DownloadEssentialFiles(*this);   // in the main window

#include <string>
#include <vector>

#include "upkeep/EssentialDownload.h"
#include "windows/CVelmoraDlg.h"

class EssentialDownloadAdapter : public EssentialDownloadWindow {
 public:
  explicit EssentialDownloadAdapter(CVelmoraDlg& w) : m_w(w) {}
  ui::Dialog& Window() override { return m_w; }
  void DownloadPatchServers() override { m_w.Inet().DownloadPatchServers(); }
  int GetPatchServerCount() override { return m_w.Inet().GetPatchServerCount(); }
  std::string GetPatchServer(int index) override { return m_w.Inet().GetPatchServer(index); }
  void StartProgress(const std::string& text) override { m_w.StartProgress(text); }
  void StopProgress() override { m_w.StopProgress(); }
  std::vector<std::string>& EssentialFiles() override { return m_w.m_EssentialFiles; }
  std::string LocalVersion() override { return m_w.GetLocalVersion(); }
  void DownloadDone() override { m_w.m_bEssentialDownloadPending = 0; }

 private:
  CVelmoraDlg& m_w;
};

// Ends by starting a new launcher and closing the window.
inline void DownloadEssentialFiles(CVelmoraDlg& window) {
  EssentialDownloadAdapter adapter(window);
  DownloadEssentialFiles(static_cast<EssentialDownloadWindow&>(adapter));
}
