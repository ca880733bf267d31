// SPDX-License-Identifier: MIT
#pragma once
// The framework's dialog, as a model the front ends mirror. The dialog owns the state
// of every control (text, visibility, items, ...); a front end shows that state and
// feeds user input back through the Handle* calls. Logic code never sees a widget.
//   class NDADialog_c : public ui::Dialog { public: NDADialog_c() : Dialog(152) {} ... };
//   if (dlg.DoModal() == ui::IDOK) ...

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Painter.h"
#include "ui/Template.h"

namespace ui {

// Dialog results and command ids, with the framework's values.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Command notification codes, with the framework's values.
enum : int {
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,
  CBN_KILLFOCUS = 4,
  CBN_EDITCHANGE = 5,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  EN_CHANGE = 0x0300,
  EN_KILLFOCUS = 0x0200,
};

struct ControlState {
  const ControlTemplate* tmpl = nullptr;
  int id = -1;
  ControlKind kind = ControlKind::Static;
  std::uint32_t style = 0;
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool destroyed = false;
  Rect rect;  // pixels, in the dialog's client coordinates
  // combo and list boxes
  std::vector<std::string> items;
  std::vector<std::uintptr_t> itemData;
  int selected = -1;
  // check boxes
  int checked = 0;
  // progress bars
  int rangeLo = 0, rangeHi = 100, pos = 0, step = 10;
  Colour barColour = Rgb(0, 0, 128), backColour = Rgb(255, 255, 255);
  // edits
  int limitText = 0;  // 0: no limit
};

// What a front end does for one live window. Set by the front end while the window exists.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void ControlChanged(int id) = 0;  // the model of control id changed
  virtual void TitleChanged() = 0;
  virtual void WindowMoved() = 0;           // window rectangle changed by the logic
  virtual void Invalidate(int id) = 0;      // -1: the whole window
  virtual void SetFocusTo(int id) = 0;
  virtual void SetTimer(unsigned id, unsigned ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  virtual void PostCommand(int id, int notification) = 0;
  virtual void EndModal(int result) = 0;
  virtual void PostClose() = 0;             // a posted WM_CLOSE
  virtual Rect MapDialogRect(const Rect& dialogUnits) const = 0;
  // Web browser control; pageOnError (HTML, may be empty) is shown when url cannot be loaded.
  virtual void Navigate(int id, const std::string& url, const std::string& pageOnError) = 0;
  // What the page view shows (HTML, on background) until its first page is in; a front end
  // without page views has nothing to show it in.
  virtual void SetLoadingPage(int id, const std::string& html, Colour background) {}
  virtual void BringToFront() = 0;
  // Paints what is invalid now, waiting for a window that is only being shown to get
  // onto the screen first (UpdateWindow).
  virtual void UpdateNow() {}
  // Selects the whole text of an edit or of a combo box's field; without a caret there is
  // nothing to select.
  virtual void SelectText(int id) {}
};

struct DrawItemInfo {
  Rect rect;           // the item's rectangle, in its own coordinates (0,0 at top-left)
  bool disabled = false;
  bool focused = false;
  bool drawFocus = false;  // the draw action includes focus
};

enum class MouseEvent { LeftDown, LeftUp, MoveWithLeftHeld };

// A subclassed control (VelmoraButton_t, VelmoraEdit_c): attached to a control id, it
// receives that control's painting and mouse messages.
class ControlHandler {
 public:
  virtual ~ControlHandler() = default;
  virtual void DrawItem(Painter& p, const DrawItemInfo& info) {}
  // Paints the control's background; false leaves the default erase.
  virtual bool EraseBackground(Painter& p, const Rect& client) { return false; }
  virtual void Mouse(MouseEvent e, int x, int y, const Rect& client) {}
  // After a scroll, key or wheel message; true asks the front end for a full redraw.
  virtual bool RedrawAfterScroll() { return false; }
};

// What a control's colour hook answers (WM_CTLCOLOR).
struct CtlColor {
  bool handled = false;
  bool transparent = false;     // background mode transparent
  Colour textColour = Rgb(0, 0, 0);
  const Image* brush = nullptr;  // background pattern brush (nullptr: none)
};

class Dialog {
 public:
  explicit Dialog(int templateId, Dialog* parent = nullptr);
  // A window on template data that is not one of the resources (tests, generated layouts).
  // Not owned; it must outlive the dialog.
  explicit Dialog(const DialogTemplate* tmpl, Dialog* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the window modally through the front end and returns the EndDialog result.
  int DoModal();
  // Modeless: shows the window and returns at once; DestroyWindow ends it.
  bool Create();
  void DestroyWindow();
  void EndDialog(int result);
  bool IsWindow() const { return m_live; }

  int TemplateId() const { return m_templateId; }
  const DialogTemplate* Template() const { return m_template; }
  Dialog* Parent() const { return m_parent; }

  // --- handlers the subclasses override -------------------------------------------
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnClose() { OnCancel(); }  // title-bar close
  virtual void OnDestroy() {}
  virtual void OnTimer(unsigned id) {}
  // Returns true when handled; otherwise 1 and 2 go to OnOK and OnCancel.
  virtual bool OnCommand(int id, int notification) { return false; }
  // Background painting (WM_PAINT / WM_ERASEBKGND); false leaves the default.
  virtual bool OnPaint(Painter& p, const Rect& client) { return false; }
  virtual CtlColor OnCtlColor(int id) { return {}; }
  virtual void OnSize(int cx, int cy) {}
  virtual void OnDisplayChange() {}
  // The web browser control wants a new window for url; return true to cancel it.
  virtual bool OnWebNewWindow(int id, const std::string& url) { return false; }
  // The web browser control finished or failed a navigation.
  virtual void OnWebNavigated(int id, const std::string& url, bool ok) {}
  // The headless front end drives this window with the script's verbs (set, click, wait,
  // dump, ...) instead of taking one result word for it: the main window does.
  virtual bool IsScriptDriven() const { return false; }

  // --- controls, by id; every call skips an id the window has no control for ------
  bool HasItem(int id) const;
  std::string GetItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  void ShowItem(int id, bool show);
  bool IsItemVisible(int id) const;
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void DestroyItem(int id);
  void SetFocusItem(int id);
  int GetFocusItem() const { return m_focus; }
  // The focus to the field, its whole text selected, so what the player types next
  // replaces it.
  void FocusAndSelectText(int id);
  void MoveItem(int id, const Rect& r);  // pixels, client coordinates
  Rect GetItemRect(int id) const;
  void InvalidateItem(int id);
  void Invalidate();
  // Paints the window now instead of when its thread next dispatches (UpdateWindow).
  void UpdateWindow();
  void SetLimitText(int id, int limit);

  // combo and list boxes
  void ResetContent(int id);
  int AddString(int id, const std::string& s);  // sorted boxes insert in order; returns the index
  int InsertString(int id, int index, const std::string& s);  // -1: at the end
  int DeleteString(int id, int index);  // returns the count left, -1 on a bad index
  // Replaces every entry at once (data: each entry's item data, missing ones 0) and
  // selects `selected` (-1: none): the front end shows the box once, however long the
  // list, where one call per entry redraws it per entry.
  void SetItems(int id, std::vector<std::string> items, std::vector<std::uintptr_t> data, int selected);
  int GetCount(int id) const;
  int GetCurSel(int id) const;
  int SetCurSel(int id, int index);  // -1 clears; returns -1 for an index out of range
  std::string GetLBText(int id, int index) const;
  int FindStringExact(int id, int startAfter, const std::string& s) const;  // case-insensitive
  void SetItemData(int id, int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int id, int index) const;

  // check boxes
  void SetCheck(int id, int state);
  int GetCheck(int id) const;

  // progress bars
  void SetRange(int id, int lo, int hi);
  void SetPos(int id, int pos);
  int GetPos(int id) const;
  void SetStep(int id, int step);
  void StepIt(int id);
  void SetBarColour(int id, Colour c);
  void SetBkColour(int id, Colour c);

  // web browser control
  // An empty url shows pageOnError at once.
  void Navigate(int id, const std::string& url, const std::string& pageOnError = std::string());
  void SetLoadingPage(int id, const std::string& html, Colour background);

  // the window itself
  void SetWindowText(const std::string& title);
  const std::string& GetWindowText() const { return m_title; }
  Rect GetWindowRect() const { return m_windowRect; }  // screen pixels
  void MoveWindow(const Rect& r);
  Rect GetClientRect() const;  // (0, 0, width, height) of the client area
  void CentreWindow();
  Rect MapDialogRect(const Rect& dialogUnits) const;
  void SetTimer(unsigned id, unsigned ms);
  void KillTimer(unsigned id);
  void PostCommand(int id, int notification = BN_CLICKED);
  void PostClose();
  void BringToFront();

  // Subclassing: handler receives the control's painting and mouse messages. Not owned.
  void AttachControl(int id, ControlHandler* handler);
  ControlHandler* AttachedControl(int id) const;

  // --- for the front ends ----------------------------------------------------------
  // Builds the control models from the template (called by the front end before OnInitDialog).
  void BuildControls();
  ControlState* FindControl(int id);
  const ControlState* FindControl(int id) const;
  std::vector<ControlState>& Controls() { return m_controls; }
  const std::vector<ControlState>& Controls() const { return m_controls; }
  void AttachPeer(WindowPeer* peer);  // nullptr when the window goes away
  WindowPeer* Peer() const { return m_peer; }
  void SetLive(bool live) { m_live = live; }
  int Result() const { return m_result; }
  bool EndRequested() const { return m_endRequested; }
  void ResetEnd() { m_endRequested = false; m_result = IDCANCEL; }
  // User input: command from a control (default routing of IDOK / IDCANCEL included).
  void HandleCommand(int id, int notification);
  void HandleClose() { OnClose(); }
  void HandleTimer(unsigned id) { OnTimer(id); }
  // The front end knows where the window is (user moved it, or it was placed).
  void SetWindowRectFromFrontEnd(const Rect& r) { m_windowRect = r; }
  void SetFocusFromFrontEnd(int id) { m_focus = id; }
  // The front end set a control's text or selection from user input (no peer callback).
  void SetTextFromUser(int id, const std::string& text);
  void SetSelectionFromUser(int id, int index);
  void SetCheckFromUser(int id, int state);

 private:
  void Changed(int id);

  int m_templateId;
  const DialogTemplate* m_template;
  Dialog* m_parent;
  std::vector<ControlState> m_controls;
  std::map<int, ControlHandler*> m_handlers;
  WindowPeer* m_peer = nullptr;
  std::string m_title;
  Rect m_windowRect;
  int m_focus = -1;
  int m_result = IDCANCEL;
  bool m_endRequested = false;
  bool m_live = false;
};

// The application's main window (the framework's m_pMainWnd), or nullptr.
Dialog* GetMainWindow();
void SetMainWindow(Dialog* dlg);

}  // namespace ui
