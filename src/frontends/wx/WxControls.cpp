// SPDX-License-Identifier: MIT
#include "frontends/wx/WxControls.h"

#include <algorithm>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "frontends/wx/WxPainter.h"

namespace wxfe {

// ---- OwnerButton ------------------------------------------------------------------

OwnerButton::OwnerButton(wxWindow* parent, ui::Dialog* model, int id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, wxID_ANY, pos, size, wxBORDER_NONE | wxWANTS_CHARS), m_model(model), m_id(id) {
  // wxAutoBufferedPaintDC needs this style. With it wx erases nothing beforehand, so OnPaint has
  // to cover the whole client area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &OwnerButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &OwnerButton::OnMouse, this);
  // The second press of a quick pair arrives as a double-click in place of a left-down; unbound,
  // that press would be lost.
  Bind(wxEVT_LEFT_DCLICK, &OwnerButton::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &OwnerButton::OnMouse, this);
  Bind(wxEVT_MOTION, &OwnerButton::OnMouse, this);
  Bind(wxEVT_KEY_DOWN, &OwnerButton::OnKey, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  // wx requires a window that captures the mouse to handle losing it. The handler is told of a
  // release at -1, -1, outside the button, so its press ends, and Click is not called.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    m_tracking = false;
    if (auto* h = Handler()) h->Mouse(ui::MouseEvent::LeftUp, -1, -1, Client());
    Refresh();
  });
}

ui::Rect OwnerButton::Client() const {
  const wxSize s = GetClientSize();
  return {0, 0, s.x, s.y};
}

// Mouse release and Space both end here, so the enabled check covers both; without an onClick
// nothing happens.
void OwnerButton::Click() {
  if (IsEnabled() && onClick) onClick();
}

void OwnerButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetFont(GetFont());
  WxPainter p(dc);
  ui::DrawItemInfo info;
  info.rect = Client();
  info.disabled = !IsEnabled();
  info.focused = HasFocus();
  info.drawFocus = true;
  // What the control's own erase would leave behind the face.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  // An attached handler draws the whole button, focus mark included; the plain look below is for a
  // button without one, also after Forget.
  if (auto* h = Handler()) {
    h->DrawItem(p, info);
    return;
  }
  // The frame looks pressed only while the held pointer is over the button: dragging off lifts it,
  // dragging back presses it again.
  const ui::Rect face = p.DrawButtonFrame(info.rect, m_tracking && m_inside);
  p.DrawCentredText(m_model ? m_model->GetItemText(m_id) : std::string(), face,
                    info.disabled ? ui::Rgb(128, 128, 128) : ui::Rgb(0, 0, 0));
  if (info.focused) p.DrawHatchedFrame({face.left + 2, face.top + 2, face.right - 2, face.bottom - 2});
}

void OwnerButton::OnMouse(wxMouseEvent& e) {
  const ui::Rect client = Client();
  const int x = e.GetX(), y = e.GetY();
  ui::ControlHandler* h = Handler();
  if (e.LeftDown() || e.LeftDClick()) {
    if (AcceptsFocus()) SetFocus();
    m_tracking = true;
    m_inside = client.Contains(x, y);
    // The capture keeps motion and the release coming here when the pointer leaves the button,
    // which the inside test depends on.
    if (!HasCapture()) CaptureMouse();
    if (h) h->Mouse(ui::MouseEvent::LeftDown, x, y, client);
    Refresh();
  } else if (e.LeftUp()) {
    // Worked out before m_tracking is cleared. A release counts only if the press began on this
    // button and the pointer is still over it.
    const bool click = m_tracking && client.Contains(x, y);
    m_tracking = false;
    if (HasCapture()) ReleaseMouse();
    if (h) h->Mouse(ui::MouseEvent::LeftUp, x, y, client);
    Refresh();
    // Last on purpose: onClick may run anything, even a modal window, so the capture is already
    // released, the handler told and the state reset. No member is touched afterwards.
    if (click) Click();
  } else if (e.Dragging() && e.LeftIsDown() && m_tracking) {
    m_inside = client.Contains(x, y);
    if (h) h->Mouse(ui::MouseEvent::MoveWithLeftHeld, x, y, client);
    Refresh();
  }
}

void OwnerButton::OnKey(wxKeyEvent& e) {
  // Enter is the window's (its default button); Space is the button's own.
  if (e.GetKeyCode() == WXK_SPACE) {
    Click();
    return;
  }
  // wxWANTS_CHARS delivers Tab to this control instead of letting wx move the focus, so the move
  // is made by hand.
  if (e.GetKeyCode() == WXK_TAB) {
    Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  e.Skip();
}

// ---- FramedStatic -----------------------------------------------------------------

FramedStatic::FramedStatic(wxWindow* parent, ui::Dialog* model, int id, const wxString& text, const wxPoint& pos,
                           const wxSize& size, int align, bool vcentre)
    : wxControl(parent, wxID_ANY, pos, size, wxBORDER_NONE), m_model(model), m_id(id), m_align(align), m_vcentre(vcentre) {
  wxControl::SetLabel(text);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &FramedStatic::OnPaint, this);
}

void FramedStatic::SetLabel(const wxString& label) {
  // An unchanged label causes no repaint, so setting the same text repeatedly does not flicker.
  if (label == GetLabel()) return;
  wxControl::SetLabel(label);
  Refresh();
}

namespace {

// Breaks text into the lines a static control shows at that width: at line breaks, and
// at the last blank that fits (a word wider than the line is cut where it overflows).
std::vector<wxString> WrapLines(wxDC& dc, const wxString& text, int width) {
  // With room for four characters, "ab cd" overflows at end 5; the blank put lastBlank at 3, so
  // the lines are "ab" and "cd". "abcdef" has no blank and gives "abcd" and "ef".
  std::vector<wxString> lines;
  wxString para;
  auto wrap = [&](const wxString& p) {
    size_t start = 0;
    // An empty paragraph still takes up a line, which keeps blank lines in the text visible.
    if (p.empty()) {
      lines.emplace_back();
      return;
    }
    while (start < p.length()) {
      size_t end = start + 1;
      size_t lastBlank = wxString::npos;
      while (end <= p.length()) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(p.Mid(start, end - start), &w, &h);
        // A single character is accepted even when wider than the line; otherwise end - 1 could
        // equal start and the loop would not advance.
        if (w > width && end - start > 1) break;
        if (p[end - 1] == ' ') lastBlank = end;
        ++end;
      }
      if (end > p.length()) {
        lines.push_back(p.Mid(start));
        break;
      }
      const size_t brk = (lastBlank != wxString::npos && lastBlank > start) ? lastBlank : end - 1;
      wxString line = p.Mid(start, brk - start);
      line.Trim(true);
      lines.push_back(line);
      start = brk;
      while (start < p.length() && p[start] == ' ') ++start;
    }
  };
  for (wxUniChar ch : text) {
    // Dropping the carriage return makes "\r\n" count as one line break.
    if (ch == '\r') continue;
    if (ch == '\n') {
      wrap(para);
      para.clear();
    } else {
      para += ch;
    }
  }
  // Runs even when para is empty, so text ending in a line break gets a closing blank line and
  // empty text gives one blank line.
  wrap(para);
  return lines;
}

}  // namespace

void FramedStatic::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  WxPainter p(dc);
  ui::CtlColor cc;
  if (m_model) cc = m_model->OnCtlColor(m_id);
  const ui::Image* brush = cc.handled ? cc.brush : nullptr;
  // The size check also protects the tiling loops: a step of zero would never end them.
  if (brush && brush->GetSize().cx > 0 && brush->GetSize().cy > 0) {
    // A pattern brush starts at the control's own corner.
    const ui::Size b = brush->GetSize();
    // Tiles at the right and bottom are cut to the control: a brush 40 wide on a control 100 wide
    // fills 0-40, 40-80 and 80-100.
    for (int y = 0; y < s.y; y += b.cy)
      for (int x = 0; x < s.x; x += b.cx) p.CopyImage(*brush, 0, 0, {x, y, std::min(s.x, x + b.cx), std::min(s.y, y + b.cy)});
  } else {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
  }
  // Drawn after the background, which would otherwise cover it; the text is kept inside the
  // rectangle it returns.
  const ui::Rect inner = p.DrawSunkenEdge({0, 0, s.x, s.y});
  dc.SetFont(GetFont());
  wxColour fg = cc.handled ? ToWxColour(cc.textColour) : GetForegroundColour();
  // The disabled grey overrides even a colour supplied by the model.
  if (!IsEnabled()) fg = wxColour(128, 128, 128);
  dc.SetTextForeground(fg);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  int accel = -1;
  const wxString text = StripMnemonic(GetLabel(), &accel);
  const int hAlign = m_align < 0 ? wxALIGN_LEFT : m_align > 0 ? wxALIGN_RIGHT : wxALIGN_CENTRE_HORIZONTAL;
  wxDCClipper clip(dc, wxRect(inner.left, inner.top, inner.Width(), inner.Height()));
  const wxRect area(inner.left + 1, inner.top, std::max(1, inner.Width() - 2), inner.Height());
  if (m_vcentre) {
    wxString line = text;
    line.Replace("\r", "");
    line.Replace("\n", " ");
    dc.DrawLabel(line, area, hAlign | wxALIGN_CENTRE_VERTICAL, accel);
    return;
  }
  const int lineHeight = std::max(1, dc.GetCharHeight());
  int y = area.y, offset = 0;
  for (const wxString& line : WrapLines(dc, text, area.width)) {
    // Finds where the wrapped line sits in the full text, since accel is an index into that.
    // Searching from offset keeps a repeated word from matching an earlier line. In "ab cd" with
    // accel 3, "cd" is found at 3, so its own index is 0.
    const int at = text.find(line, offset);
    const int lineAccel = (accel >= 0 && at != wxNOT_FOUND && accel >= at && accel < at + static_cast<int>(line.length()))
                              ? accel - at
                              : -1;
    if (at != wxNOT_FOUND) offset = at + static_cast<int>(line.length());
    dc.DrawLabel(line, wxRect(area.x, y, area.width, lineHeight), hAlign | wxALIGN_TOP, lineAccel);
    y += lineHeight;
    if (y >= area.GetBottom()) break;
  }
}

// ---- ProgressView -----------------------------------------------------------------

ProgressView::ProgressView(wxWindow* parent, const wxPoint& pos, const wxSize& size, bool border, bool smooth)
    : wxWindow(parent, wxID_ANY, pos, size, wxBORDER_NONE), m_border(border), m_smooth(smooth) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &ProgressView::OnPaint, this);
}

void ProgressView::Set(int lo, int hi, int pos, ui::Colour bar, ui::Colour back) {
  // Values are stored as given; a position outside the range or an empty range is dealt with in
  // OnPaint.
  if (lo == m_lo && hi == m_hi && pos == m_pos && bar == m_bar && back == m_back) return;
  m_lo = lo, m_hi = hi, m_pos = pos, m_bar = bar, m_back = back;
  Refresh();
}

void ProgressView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  WxPainter p(dc);
  const wxSize s = GetClientSize();
  ui::Rect inner{0, 0, s.x, s.y};
  if (m_border) {
    p.FillRect(inner, ui::Rgb(128, 128, 128));
    inner = {1, 1, s.x - 1, s.y - 1};
  }
  p.FillRect(inner, m_back);
  // An empty or reversed range shows the background alone, and the division below cannot be by
  // zero.
  if (m_hi <= m_lo) return;
  const int pos = std::clamp(m_pos, m_lo, m_hi);
  // Multiplied as long long because width times position can exceed an int: 200 * 20,000,000
  // already does. An inner width of 198 at 50 of 0..100 gives 99.
  const int filled = static_cast<int>(static_cast<long long>(inner.Width()) * (pos - m_lo) / (m_hi - m_lo));
  if (filled <= 0) return;
  if (m_smooth) {
    p.FillRect({inner.left, inner.top, inner.left + filled, inner.bottom}, m_bar);
    return;
  }
  // The segmented look: blocks two thirds of the bar's height wide, one pixel apart.
  const int block = std::max(2, inner.Height() * 2 / 3);
  // With a height of 15 a block is 10 wide and the step 11; 25 filled pixels from x = 1 give 1-11,
  // 12-22 and a last block cut to 23-26.
  for (int x = inner.left; x < inner.left + filled; x += block + 1)
    p.FillRect({x, inner.top, std::min(x + block, inner.left + filled), inner.bottom}, m_bar);
}

// ---- TextView ---------------------------------------------------------------------

TextView::TextView(wxWindow* parent, ui::Dialog* model, int id, const wxPoint& pos, const wxSize& size, bool border)
    : wxScrolledCanvas(parent, wxID_ANY, pos, size, wxVSCROLL | wxWANTS_CHARS | (border ? wxBORDER_SUNKEN : wxBORDER_NONE)),
      m_model(model),
      m_id(id) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Redraw everything on a scroll: the text moves over a picture that does not.
  EnableScrolling(false, false);
  // A permanent vertical bar keeps the width that Rewrap measures independent of how long the text
  // is.
  ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_ALWAYS);
  Bind(wxEVT_PAINT, &TextView::OnPaint, this);
  Bind(wxEVT_SIZE, &TextView::OnSize, this);
  Bind(wxEVT_SCROLLWIN_TOP, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &TextView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &TextView::OnScroll, this);
  Bind(wxEVT_MOUSEWHEEL, &TextView::OnWheel, this);
  Bind(wxEVT_KEY_DOWN, &TextView::OnKey, this);
  Bind(wxEVT_KEY_UP, &TextView::OnKey, this);
}

void TextView::SetText(const wxString& text) {
  if (text == m_text) return;
  m_text = text;
  // Rewrap returns early when the width is unchanged; -1 matches no real width and forces it to
  // run for the new text.
  m_wrapWidth = -1;
  Rewrap();
  Scroll(0, 0);
  Refresh();
}

// Rebuilds m_lines and m_lineHeight for the current width. The 6 pixels taken off are the 3 that
// OnPaint leaves on the left and as much on the right.
void TextView::Rewrap() {
  const int width = std::max(10, GetClientSize().x - 6);
  if (width == m_wrapWidth) return;
  m_wrapWidth = width;
  m_lines.clear();
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  m_lineHeight = std::max(1, dc.GetCharHeight());
  wxString para;
  auto wrap = [&](const wxString& p) {
    if (p.empty()) {
      m_lines.emplace_back();
      return;
    }
    // widths[i] is the extent from the paragraph's start through character i, so one measurement
    // serves all its lines. At 7 pixels a character and a width of 30, "ab cde" stops at end 4 (35
    // > 30) and breaks after the space at 3; "cde" then measures 42 - 21 = 21 and fits.
    wxArrayInt widths;
    dc.GetPartialTextExtents(p, widths);
    size_t start = 0;
    while (start < p.length()) {
      const int base = start ? widths[start - 1] : 0;
      size_t end = start;
      while (end < p.length() && widths[end] - base <= width) ++end;
      if (end == p.length()) {
        m_lines.push_back(p.Mid(start));
        break;
      }
      // Break after the last space that fits; a word longer than the line is cut.
      size_t brk = end;
      while (brk > start && p[brk - 1] != ' ') --brk;
      // When not even one character fits, end equals start; taking one anyway keeps the loop
      // moving.
      if (brk == start) brk = std::max(end, start + 1);
      m_lines.push_back(p.Mid(start, brk - start));
      start = brk;
    }
  };
  for (size_t i = 0; i < m_text.length(); ++i) {
    const wxUniChar ch = m_text[i];
    if (ch == '\r') continue;
    if (ch == '\n') {
      wrap(para);
      para.clear();
    } else if (ch == '\t') {
      para += "    ";
    } else {
      para += ch;
    }
  }
  // Unlike WrapLines, a final line break adds no blank line here, and empty text leaves no lines
  // at all.
  if (!para.empty()) wrap(para);
  // One scroll unit is one text line, so the y from GetViewStart is an index into m_lines.
  // Painting, the wheel and the keys all rely on this.
  SetScrollRate(0, m_lineHeight);
  SetVirtualSize(-1, static_cast<int>(m_lines.size()) * m_lineHeight + 4);
}

void TextView::OnSize(wxSizeEvent& e) {
  Rewrap();
  Refresh();
  e.Skip();
}

void TextView::FullRedraw() {
  Refresh(true);
  Update();
}

void TextView::OnScroll(wxScrollWinEvent& e) {
  // wx moves the view only after this handler has skipped the event, so the redraw is queued to
  // run with the new position.
  e.Skip();
  CallAfter([this] { FullRedraw(); });
}

void TextView::OnWheel(wxMouseEvent& e) {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const int lines = e.GetWheelRotation() / std::max(1, e.GetWheelDelta()) * 3;
  Scroll(-1, std::max(0, y - lines));
  FullRedraw();
}

void TextView::OnKey(wxKeyEvent& e) {
  if (e.GetEventType() == wxEVT_KEY_DOWN) {
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    // One line less than fits, so a line of the old page stays in view: 140 pixels at 14 a line
    // move 9 lines.
    const int page = std::max(1, GetClientSize().y / m_lineHeight - 1);
    switch (e.GetKeyCode()) {
      case WXK_UP: Scroll(-1, std::max(0, y - 1)); break;
      case WXK_DOWN: Scroll(-1, y + 1); break;
      case WXK_PAGEUP: Scroll(-1, std::max(0, y - page)); break;
      case WXK_PAGEDOWN: Scroll(-1, y + page); break;
      case WXK_HOME: Scroll(-1, 0); break;
      // The line count lies beyond the last possible start; wx limits it to the end of the text.
      case WXK_END: Scroll(-1, LineCount()); break;
      case WXK_TAB: Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward); return;
      default: e.Skip(); return;
    }
  } else {
    e.Skip();
  }
  // Reached after a scrolling key and after a key release, for handlers that ask for a redraw
  // then; Tab and unhandled presses have returned already.
  if (auto* h = Handler(); h && h->RedrawAfterScroll()) FullRedraw();
}

void TextView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  WxPainter p(dc);
  bool erased = false;
  // The handler paints in window coordinates, so its picture stays put while the text scrolls;
  // false from it means the white fill is still needed.
  if (auto* h = Handler()) erased = h->EraseBackground(p, {0, 0, s.x, s.y});
  if (!erased) p.FillRect({0, 0, s.x, s.y}, ui::Rgb(255, 255, 255));
  int vx = 0, vy = 0;
  GetViewStart(&vx, &vy);
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(GetForegroundColour().IsOk() ? GetForegroundColour() : *wxBLACK);
  const int first = vy;
  for (int i = first; i < LineCount(); ++i) {
    const int y = 2 + (i - first) * m_lineHeight;
    if (y > s.y) break;
    dc.DrawText(m_lines[i], 3, y);
  }
}

}  // namespace wxfe
