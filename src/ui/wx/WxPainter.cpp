/*
 * Carries out painting calls on a wx device context, m_dc, which all drawing ends up in. Text goes
 * through ToWx and colours through ToWxColour on the way, and images are cast to WxImage for their
 * bitmap. In a rectangle, right and bottom lie one past the last pixel. Pens, brushes and text
 * colours stay set after a call, so each drawing method sets those it depends on.
 */
#include "ui/wx/WxPainter.h"

#include <algorithm>

#include <wx/brush.h>
#include <wx/dcmemory.h>
#include <wx/pen.h>

namespace wxfe {

wxString ToWx(const std::string& s) {
  wxString w = wxString::FromUTF8(s.data(), s.size());
  // FromUTF8 gives an empty string for bytes that are not valid UTF-8; those are then read as
  // Latin-1, which has a character for each byte.
  if (w.empty() && !s.empty()) w = wxString(s.data(), wxConvISO8859_1, s.size());
  return w;
}

std::string FromWx(const wxString& s) {
  const wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

wxColour ToWxColour(ui::Colour c) { return wxColour(ui::Red(c), ui::Green(c), ui::Blue(c)); }

// Drops each marking '&' and reports where the first marked character lands in the result, or -1
// for none. "Save && E&xit" becomes "Save & Exit" with index 8; an '&' at the very end stays.
// index may be null.
wxString StripMnemonic(const wxString& text, int* index) {
  wxString out;
  int mark = -1;
  for (size_t i = 0; i < text.length(); ++i) {
    if (text[i] == '&' && i + 1 < text.length()) {
      ++i;
      if (text[i] != '&' && mark < 0) mark = static_cast<int>(out.length());
    }
    out += text[i];
  }
  if (index) *index = mark;
  return out;
}

void WxPainter::CopyImage(const ui::Image& img, int srcX, int srcY, const ui::Rect& dst) {
  const wxBitmap& bmp = static_cast<const WxImage&>(img).Bitmap();
  if (!bmp.IsOk() || dst.IsEmpty()) return;
  // Only the part of the picture that exists is copied; the rest of dst stays as it was.
  const int w = std::min(dst.Width(), bmp.GetWidth() - srcX);
  // With a bitmap 100 high, srcY 80 and a dst 50 high, 20 rows are copied.
  const int h = std::min(dst.Height(), bmp.GetHeight() - srcY);
  // A source offset at or past the bitmap's edge leaves nothing to copy.
  if (w <= 0 || h <= 0) return;
  wxMemoryDC mem;
  mem.SelectObjectAsSource(bmp);
  m_dc.Blit(dst.left, dst.top, w, h, &mem, srcX, srcY);
  mem.SelectObject(wxNullBitmap);
}

void WxPainter::StretchImage(const ui::Image& img, const ui::Rect& dst) {
  const wxBitmap& bmp = static_cast<const WxImage&>(img).Bitmap();
  if (!bmp.IsOk() || dst.IsEmpty()) return;
  wxMemoryDC mem;
  mem.SelectObjectAsSource(bmp);
  m_dc.StretchBlit(dst.left, dst.top, dst.Width(), dst.Height(), &mem, 0, 0, bmp.GetWidth(), bmp.GetHeight());
  mem.SelectObject(wxNullBitmap);
}

void WxPainter::DrawIcon(const ui::Image& icon, int x, int y) {
  const wxBitmap& bmp = static_cast<const WxImage&>(icon).Bitmap();
  // The last argument honours the bitmap's transparency, so the background shows through.
  if (bmp.IsOk()) m_dc.DrawBitmap(bmp, x, y, true);
}

void WxPainter::FillRect(const ui::Rect& r, ui::Colour c) {
  if (r.IsEmpty()) return;
  // DrawRectangle also outlines with the current pen; without this the edge would take the colour
  // of an earlier call.
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(ToWxColour(c)));
  m_dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
}

void WxPainter::Line(int x1, int y1, int x2, int y2, const wxColour& c) {
  m_dc.SetPen(wxPen(c, 1));
  m_dc.DrawLine(x1, y1, x2, y2);
}

ui::Rect WxPainter::DrawButtonFrame(const ui::Rect& r, bool sunken) {
  // Two-pixel edges on both sides need at least 4 pixels; a smaller rectangle is returned whole
  // and unpainted.
  if (r.Width() < 4 || r.Height() < 4) return r;
  const wxColour face(212, 208, 200), light(255, 255, 255), mid(227, 227, 227), shadow(128, 128, 128),
      dark(0, 0, 0);
  FillRect(r, ui::Rgb(face.Red(), face.Green(), face.Blue()));
  const int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
  if (sunken) {
    // A pressed push button: flat, dark outside, shadow inside.
    m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    m_dc.SetPen(wxPen(dark, 1));
    m_dc.DrawRectangle(l, t, r.Width(), r.Height());
    m_dc.SetPen(wxPen(shadow, 1));
    m_dc.DrawRectangle(l + 1, t + 1, r.Width() - 2, r.Height() - 2);
  } else {
    // Raised: light top-left edges, dark bottom-right edges, two pixels each.
    Line(l, t, rt, t, mid);
    Line(l, t, l, b, mid);
    // DrawLine leaves out its end point, so this one runs to rt + 1 to cover the corner. The dark
    // right edge below can then stop at b.
    Line(l, b, rt + 1, b, dark);
    Line(rt, t, rt, b, dark);
    Line(l + 1, t + 1, rt - 1, t + 1, light);
    Line(l + 1, t + 1, l + 1, b - 1, light);
    Line(l + 1, b - 1, rt, b - 1, shadow);
    Line(rt - 1, t + 1, rt - 1, b - 1, shadow);
  }
  // The room left inside the edges, the same for both states: a 20 by 10 button leaves 16 by 6.
  return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

void WxPainter::DrawHatchedFrame(const ui::Rect& r) {
  if (r.IsEmpty()) return;
  // A one-pixel frame filled with a white cross-hatched pattern: every other pixel.
  m_dc.SetPen(wxPen(*wxWHITE, 1));
  for (int x = r.left; x < r.right; x += 2) {
    m_dc.DrawPoint(x, r.top);
    m_dc.DrawPoint(x, r.bottom - 1);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    m_dc.DrawPoint(r.left, y);
    m_dc.DrawPoint(r.right - 1, y);
  }
}

void WxPainter::DrawCentredText(const std::string& text, const ui::Rect& r, ui::Colour c) {
  int accel = -1;
  // DrawLabel underlines the character at accel, and none when it is -1.
  const wxString label = StripMnemonic(ToWx(text), &accel);
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  m_dc.SetTextForeground(ToWxColour(c));
  m_dc.DrawLabel(label, wxRect(r.left, r.top, r.Width(), r.Height()), wxALIGN_CENTRE, accel);
}

// Unlike DrawCentredText, this leaves every '&' in the text as it is.
void WxPainter::DrawText(const std::string& text, const ui::Rect& r, ui::Colour c, bool rightAlign) {
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  m_dc.SetTextForeground(ToWxColour(c));
  m_dc.DrawLabel(ToWx(text), wxRect(r.left, r.top, r.Width(), r.Height()),
                 (rightAlign ? wxALIGN_RIGHT : wxALIGN_LEFT) | wxALIGN_CENTRE_VERTICAL);
}

}  // namespace wxfe
