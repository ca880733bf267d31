// SPDX-License-Identifier: MIT
#pragma once
// One live launcher window on wx: builds the widgets of a ui::Dialog's controls inside a
// container (a dialog, or a property page's panel) and mirrors the model both ways.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "ui/Dialog.h"

class wxRadioButton;

namespace wxfe {

class FrontEndWx;

class WindowHost : public ui::WindowPeer, public std::enable_shared_from_this<WindowHost> {
 public:
  WindowHost(FrontEndWx& fe, ui::Dialog& model, wxWindow* container, wxTopLevelWindow* top);
  ~WindowHost() override;

  // Maps the template rectangles with this window's font, creates the widgets and sizes
  // the container; the model's control rectangles are replaced by the mapped ones.
  void Build();
  // Detaches from the model: the window's widgets may outlive it for a moment.
  void Teardown();
  // True between Build and Teardown.
  ui::Dialog* Model() const { return m_model; }
  wxTopLevelWindow* Top() const { return m_top; }
  wxWindow* Container() const { return m_container; }
  // Sends the model where the window is on the screen.
  void ReportWindowRect();
  void BeginEvents() { m_eventsOn = true; }
  wxWindow* WidgetFor(int id) const;
  // Replaces the page view placeholders that are still there by browser views, or asks
  // for the page views' module and is called again once it is loaded.
  void RealiseWebViews();

  // ui::WindowPeer
  void ControlChanged(int id) override;
  void TitleChanged() override;
  void WindowMoved() override;
  void Invalidate(int id) override;
  void SetFocusTo(int id) override;
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void PostCommand(int id, int notification) override;
  void EndModal(int result) override;
  void PostClose() override;
  ui::Rect MapDialogRect(const ui::Rect& du) const override;
  void Navigate(int id, const std::string& url, const std::string& pageOnError) override;
  void SetLoadingPage(int id, const std::string& html, ui::Colour background) override;
  void BringToFront() override;
  void UpdateNow() override;
  void SelectText(int id) override;

  // Key handling shared by the window's char hook: true when the key was used.
  bool HandleKey(wxKeyEvent& e);

  // Loads url into a page view, or shows the logic's own page for an empty url.
  void Show(const struct PageViews* pages, wxWindow* view, int id, const std::string& url);
  // The widgets Tab visits, in the template's order: controls with a tab stop that are
  // shown and enabled; of a radio group only its checked button (else its first).
  std::vector<wxWindow*> TabStops() const;
  // Alt + an underlined letter: presses that button (toggles a check box, picks a radio
  // button), or focuses the field after a label. True when a control has that letter.
  bool HandleMnemonic(int key);
  // Something a driving tool sees changed: the layout report gets a line once the
  // change is handled (nothing without a report).
  void LayoutChanged();
  // Tells the model that w, one of this window's widgets, has the focus now.
  void NoteFocus(wxWindow* w);
  void HandleCloseRequest();
  // Dialog-units base of a font, as the framework measures it.
  static wxSize BaseUnits(const wxFont& font);

 private:
  struct Item {
    size_t index;  // into the model's controls
    int id;
    ui::ControlKind kind;
    wxWindow* w;
    bool page = false;  // w is a page view of the page views' module
  };
  class Timer;
  // What Alt + a control's underlined letter does.
  enum class Letter {
    None,   // its text is content, not a label
    Label,  // the letter is the field's after it
    Own,    // the letter is the control's own: pressed, else focused
  };
  // A control kind's widget and its ways, one row a kind (WxControlKinds.cpp). Radio
  // groups, the default button and the page views are the host's own.
  struct Kind {
    ui::ControlKind kind;
    // The widget for c, its events bound to the model.
    wxWindow* (*make)(WindowHost& host, const ui::ControlState& c, const wxPoint& pos, const wxSize& size);
    // Brings the widget's own content (text, check, items, range) up to the model's;
    // nullptr: it shows nothing of the model's.
    void (*sync)(WindowHost& host, wxWindow* w, const ui::ControlState& c);
    // Alt + its letter when the letter is its own and it is usable; nullptr: it takes the focus.
    void (*press)(WindowHost& host, wxWindow* w, int id);
    Letter letter;
    bool coloured;  // takes the text colour the window gives for it (OnCtlColor)
    bool oneLine;   // keeps its own height: the template's includes a drop-down list
  };
  struct Kinds;  // the rows' functions
  static const Kind& KindOf(ui::ControlKind kind);

  wxWindow* CreateWidget(const ui::ControlState& c);
  void SelectAllIn(wxWindow* w);
  void Sync(Item& item, bool all);
  void ApplyColour(Item& item);
  void ApplyColours();
  void Command(int id, int notification);
  // Focus-loss notifications: told after the handler that saw the loss, and before the
  // next key is handled.
  void AfterCommand(int id, int notification);
  void FlushAfterCommands();
  void OnPaint(wxPaintEvent& e);
  void OnSize(wxSizeEvent& e);
  int DefaultButtonId() const;
  const Item* ItemAt(size_t controlIndex) const;
  bool Usable(const Item& item) const;
  // Keeps the keys in this window when the control holding the focus is disabled or
  // hidden (the login disables the whole panel while it waits).
  void KeepFocusInWindow();
  ui::Rect PlaceRect(const ui::ControlState& c) const;

  FrontEndWx& m_fe;
  ui::Dialog* m_model;
  wxWindow* m_container;
  wxTopLevelWindow* m_top;
  wxSize m_base{6, 13};
  std::vector<Item> m_items;
  std::map<unsigned, std::unique_ptr<Timer>> m_timers;
  wxSize m_lastClient{-1, -1};
  bool m_eventsOn = false;
  bool m_minSizeSet = false;
  bool m_painted = false;  // the window has had its first paint
  bool m_coloursApplied = false;
  bool m_pagesWanted = false;  // the next paint loads the page views' module
  bool m_syncing = false;
  int m_pendingResult = ui::IDCANCEL;
  std::map<int, std::string> m_pendingUrl;
  std::map<int, std::string> m_pageOnError;  // by page view: the logic's page for a failed load
  // By page view: the logic's navigations, so that only the last one's failure puts up
  // its page. A load the next navigation cut off may report its end after that one began.
  struct Navigations {
    unsigned count = 0;
    std::string last;
    std::vector<std::string> earlier;  // the addresses before it, a few
    bool retried = false;              // the last one failed once and was sent again
    bool restored = false;             // an earlier load ended over it and it was sent again
    std::chrono::steady_clock::time_point at{};
  };
  std::map<int, Navigations> m_navigations;
  // A failed load of url is the last navigation's (or where it was sent on to).
  bool IsLastNavigation(int id, const wxString& url) const;
  struct LoadingPage {
    std::string html;
    ui::Colour background = 0;
  };
  std::map<int, LoadingPage> m_loadingPage;  // by page view: shown until its first page is in
  // A view putting up its loading page: the stand-in stays on the screen meanwhile, and
  // the address waits until the loading page is in (a load started at once would cancel it).
  struct LoadingView {
    wxWindow* standIn = nullptr;
    std::optional<std::string> url;  // the last navigation asked for meanwhile
    // The view's own blank first page has ended, so the next load to end is the loading
    // page's (the engine names an ending load by the address of the one under way).
    bool blankEnded = false;
    std::unique_ptr<wxTimer> deadline;  // an engine that never says so does not keep the page out
  };
  std::map<int, LoadingView> m_loadingViews;
  // The view takes the stand-in's place and goes to the address asked for meanwhile.
  void EndLoadingView(int id);
  // Radio grouping while the widgets are made.
  wxWindow* m_lastRadio = nullptr;
  wxRadioButton* m_groupBlank = nullptr;
  std::map<const wxWindow*, wxRadioButton*> m_blankOf;  // radio button -> its group's hidden one
  bool m_groupPending = false;
  // A control given the focus while it could not take it: -1 when none.
  int m_deferredFocus = -1;
  bool m_deferredSelect = false;  // the deferred focus selects the field's text too
  std::vector<std::pair<int, int>> m_afterQueue;  // id, notification
  bool m_layoutDue = false;
};

// Tab and Shift+Tab among stops, wrapping; a window without focus starts at either end.
// Entering a one-line field selects its text, as the dialog manager does.
wxWindow* MoveFocus(const std::vector<wxWindow*>& stops, bool backward);

// The top-level window of a launcher dialog. It owns its host, so every widget event
// handler can reach it until the last child is gone.
class HostDialog : public wxDialog {
 public:
  HostDialog(wxWindow* parent, const wxString& title, long style);
  ~HostDialog() override;
  std::shared_ptr<WindowHost> host;
};

}  // namespace wxfe
