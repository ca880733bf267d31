// SPDX-License-Identifier: MIT
#pragma once
// The controls the wx front end draws itself: owner-drawn buttons, progress bars with
// the launcher's colours, and the read-only text view that can show a picture behind
// its text.

#include <functional>
#include <vector>

#include <wx/control.h>
#include <wx/scrolwin.h>
#include <wx/window.h>

#include "ui/Dialog.h"

namespace wxfe {

// An owner-drawn push button: painted by the control's ui::ControlHandler when one is
// attached, plainly otherwise. Clicks on release inside, as a push button does.
class OwnerButton : public wxControl {
 public:
  OwnerButton(wxWindow* parent, ui::Dialog* model, int id, const wxPoint& pos, const wxSize& size);
  void Forget() { m_model = nullptr; }
  std::function<void()> onClick;
  bool AcceptsFocus() const override { return true; }
  void Click();

 private:
  ui::ControlHandler* Handler() const { return m_model ? m_model->AttachedControl(m_id) : nullptr; }
  void OnPaint(wxPaintEvent&);
  void OnMouse(wxMouseEvent&);
  void OnKey(wxKeyEvent&);
  ui::Rect Client() const;

  ui::Dialog* m_model;
  int m_id;
  bool m_tracking = false;
  bool m_inside = false;
};

// A label with a sunken client edge: GTK's own label draws no border. Its background
// is the brush the window gives for it (OnCtlColor), else the window's colour; the text
// wraps at word breaks, except in a vertically centred label, which is one line.
class FramedStatic : public wxControl {
 public:
  // align: -1 left, 0 centre, 1 right.
  FramedStatic(wxWindow* parent, ui::Dialog* model, int id, const wxString& text, const wxPoint& pos,
               const wxSize& size, int align, bool vcentre);
  void Forget() { m_model = nullptr; }
  void SetLabel(const wxString& label) override;
  bool AcceptsFocus() const override { return false; }

 private:
  void OnPaint(wxPaintEvent&);
  ui::Dialog* m_model;
  int m_id;
  int m_align;
  bool m_vcentre;
};

// Progress bar with a bar and a background colour (the GTK bar ignores colours).
class ProgressView : public wxWindow {
 public:
  ProgressView(wxWindow* parent, const wxPoint& pos, const wxSize& size, bool border, bool smooth);
  void Set(int lo, int hi, int pos, ui::Colour bar, ui::Colour back);

 private:
  void OnPaint(wxPaintEvent&);
  int m_lo = 0, m_hi = 100, m_pos = 0;
  ui::Colour m_bar = ui::Rgb(0, 0, 128), m_back = ui::Rgb(255, 255, 255);
  bool m_border, m_smooth;
};

// Read-only multi-line text. The background comes from the control's handler
// (EraseBackground) when one is attached, else plain white.
class TextView : public wxScrolledCanvas {
 public:
  TextView(wxWindow* parent, ui::Dialog* model, int id, const wxPoint& pos, const wxSize& size, bool border);
  void Forget() { m_model = nullptr; }
  void SetText(const wxString& text);
  const wxString& GetText() const { return m_text; }
  int LineCount() const { return static_cast<int>(m_lines.size()); }

 private:
  ui::ControlHandler* Handler() const { return m_model ? m_model->AttachedControl(m_id) : nullptr; }
  void Rewrap();
  void OnPaint(wxPaintEvent&);
  void OnSize(wxSizeEvent&);
  void OnScroll(wxScrollWinEvent&);
  void OnWheel(wxMouseEvent&);
  void OnKey(wxKeyEvent&);
  void FullRedraw();

  ui::Dialog* m_model;
  int m_id;
  wxString m_text;
  std::vector<wxString> m_lines;
  int m_lineHeight = 14;
  int m_wrapWidth = -1;
};

}  // namespace wxfe
