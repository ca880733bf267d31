// SPDX-License-Identifier: MIT
#pragma once
// The wx front end's object, shared by its source files.

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <wx/font.h>
#include <wx/iconbndl.h>

#include "ui/FrontEnd.h"

class wxWindow;

namespace wxfe {

class WindowHost;
struct PageViews;

class FrontEndWx : public ui::FrontEnd {
 public:
  FrontEndWx();
  ~FrontEndWx() override;
  const char* Name() const override { return "wx"; }

  int RunModal(ui::Dialog& dlg) override;
  bool CreateModeless(ui::Dialog& dlg) override;
  void DestroyModeless(ui::Dialog& dlg) override;
  int RunPropertySheet(ui::PropertySheet& sheet) override;
  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            ui::Dialog* owner) override;
  ui::Answer ShowMessageBoxWithDefault(const std::string& text, const std::string& caption, ui::Buttons buttons,
                                       ui::Icon icon, ui::Dialog* owner, ui::DefaultButton defaultButton) override;
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest& req) override;
  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest& req) override;
  void DispatchPending() override;
  // Dispatches events as they come until done() is true or timeoutMs have passed.
  void PumpUntil(const std::function<bool()>& done, int timeoutMs);
  bool TakeEscapeReleased() override { return m_escapeReleased.exchange(false); }
  void RunOnWindowThread(const std::function<void()>& fn) override;
  bool IsWindowThread() const override { return std::this_thread::get_id() == m_windowThread; }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string& path, ui::Size scaleTo) override;
  std::unique_ptr<ui::Image> LoadIcon(const std::string& path) override;
  void SetWindowIcon(const std::string& iconFile) override;
  ui::Size ScreenSize() override;
  bool WebViewAvailable() override;
  void BringWindowsToFront() override;

  // --- for the hosts -----------------------------------------------------------
  // Inside a message-pumping wait: the dialog keys (Enter, Escape) are not dialog
  // commands there, as with a plain dispatch loop.
  bool InPump() const { return m_pumpDepth > 0; }
  void NoteEscapeReleased() { m_escapeReleased = true; }
  // An Escape release seen outside wx's key events (see WatchEscapeRelease).
  void EscapeKeyUp(unsigned long time);  // the X time of the release
  const wxFont& DialogFont() const { return m_font; }
  // What every top-level window of the launcher shows as its icon.
  const wxIconBundle& WindowIcons() const { return m_icons; }
  // The wx window showing dlg, or nullptr.
  wxWindow* WindowOf(const ui::Dialog* dlg) const;
  // Parent for a new window or message box: the owner's window, else the main window's.
  wxWindow* ParentFor(const ui::Dialog* owner) const;
  void Register(ui::Dialog* dlg, std::shared_ptr<WindowHost> host);
  void Unregister(ui::Dialog* dlg);

  // The page views' module (velmora-wx-web.so, beside this one): its entry points once
  // it is loaded, else nullptr.
  const PageViews* PageViewsModule() const { return m_pageViews; }
  // host has page views to make: it makes them once the module is loaded.
  void WaitForPageViews(std::weak_ptr<WindowHost> host);
  // A window waiting for the module has painted: it is loaded once that paint is over.
  void LoadPageViewsSoon();

 private:
  std::shared_ptr<WindowHost> Open(ui::Dialog& dlg, bool modal);
  void Close(ui::Dialog& dlg, const std::shared_ptr<WindowHost>& host);

  std::thread::id m_windowThread;
  std::atomic<bool> m_escapeReleased{false};
  int m_pumpDepth = 0;
  wxFont m_font;
  wxIconBundle m_icons;
  std::map<const ui::Dialog*, std::weak_ptr<WindowHost>> m_hosts;
  class KeyFilter;
  std::unique_ptr<KeyFilter> m_filter;
  class ModalHook;
  std::unique_ptr<ModalHook> m_modalHook;
  // GTK reports no display-mode change to windows: the screen size is watched instead.
  class DisplayWatch;
  std::unique_ptr<DisplayWatch> m_displayWatch;
  void DisplayChanged();

  void LoadPageViews();
  const PageViews* m_pageViews = nullptr;
  bool m_pageViewsQueued = false;
  bool m_pageViewsFailed = false;
  std::vector<std::weak_ptr<WindowHost>> m_waitingForPages;
};

FrontEndWx& Fe();
bool HasFrontEndWx();

}  // namespace wxfe
