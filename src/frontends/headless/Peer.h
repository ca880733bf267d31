// SPDX-License-Identifier: MIT
#pragma once
// One live window of the headless front end (modal, modeless or a sheet's page): it keeps
// the window's timers and hands what the window asks for to the front end.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "ui/Dialog.h"

namespace headless {

using Clock = std::chrono::steady_clock;

class Peer;

// What a peer cannot do alone.
class PeerHost {
 public:
  virtual void TitleChanged(Peer& peer) = 0;
  virtual void FocusRequested(ui::Dialog& dlg, int id) = 0;
  // A command or a close the window posted to itself.
  virtual void Posted(Peer& peer, bool close, int id, int notification) = 0;
  virtual void RecordEvent(const std::string& json) = 0;

 protected:
  ~PeerHost() = default;
};

class Peer : public ui::WindowPeer, public std::enable_shared_from_this<Peer> {
 public:
  Peer(PeerHost& host, ui::Dialog& dlg) : m_host(host), m_dlg(&dlg) {}

  void ControlChanged(int) override {}
  void TitleChanged() override { m_host.TitleChanged(*this); }
  void WindowMoved() override;
  void Invalidate(int) override {}
  void SetFocusTo(int id) override {
    if (m_dlg) m_host.FocusRequested(*m_dlg, id);
  }
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override { m_timers.erase(id); }
  void PostCommand(int id, int notification) override { m_host.Posted(*this, false, id, notification); }
  void EndModal(int) override {}
  void PostClose() override { m_host.Posted(*this, true, 0, 0); }
  ui::Rect MapDialogRect(const ui::Rect& du) const override;
  void Navigate(int id, const std::string& url, const std::string& pageOnError) override;
  void BringToFront() override {}

  // Null once the window is closed: work still queued for it is dropped.
  ui::Dialog* Model() const { return m_dlg; }
  void Detach() {
    m_dlg = nullptr;
    m_timers.clear();
  }

  struct Timer {
    unsigned interval;
    Clock::time_point due;
  };
  std::map<unsigned, Timer> m_timers;
  bool m_openPending = false;  // a modeless window whose open event is not written yet
  bool m_modeless = false;

 private:
  PeerHost& m_host;
  ui::Dialog* m_dlg;
};

}  // namespace headless
