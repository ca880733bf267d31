// SPDX-License-Identifier: MIT
#include "frontends/wx/WxPainter.h"

#include <algorithm>
#include <map>

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/pen.h>

namespace wxfe {

wxString ToWx(const std::string& s) {
  wxString w = wxString::FromUTF8(s.data(), s.size());
  if (w.empty() && !s.empty()) w = wxString(s.data(), wxConvISO8859_1, s.size());
  return w;
}

std::string FromWx(const wxString& s) {
  const wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

wxColour ToWxColour(ui::Colour c) { return wxColour(ui::Red(c), ui::Green(c), ui::Blue(c)); }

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
  const int h = std::min(dst.Height(), bmp.GetHeight() - srcY);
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
  if (bmp.IsOk()) m_dc.DrawBitmap(bmp, x, y, true);
}

void WxPainter::FillRect(const ui::Rect& r, ui::Colour c) {
  if (r.IsEmpty()) return;
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(ToWxColour(c)));
  m_dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
}

void WxPainter::Line(int x1, int y1, int x2, int y2, const wxColour& c) {
  m_dc.SetPen(wxPen(c, 1));
  m_dc.DrawLine(x1, y1, x2, y2);
}

void WxPainter::Bevel(const ui::Rect& r, const wxColour& outerTopLeft, const wxColour& outerBottomRight,
                      const wxColour& innerTopLeft, const wxColour& innerBottomRight) {
  const int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
  Line(l, t, rt, t, outerTopLeft);
  Line(l, t, l, b, outerTopLeft);
  Line(l, b, rt + 1, b, outerBottomRight);
  Line(rt, t, rt, b, outerBottomRight);
  Line(l + 1, t + 1, rt - 1, t + 1, innerTopLeft);
  Line(l + 1, t + 1, l + 1, b - 1, innerTopLeft);
  Line(l + 1, b - 1, rt, b - 1, innerBottomRight);
  Line(rt - 1, t + 1, rt - 1, b - 1, innerBottomRight);
}

ui::Rect WxPainter::DrawButtonFrame(const ui::Rect& r, bool sunken) {
  if (r.Width() < 4 || r.Height() < 4) return r;
  const wxColour face(212, 208, 200), light(255, 255, 255), mid(227, 227, 227), shadow(128, 128, 128),
      dark(0, 0, 0);
  FillRect(r, ui::Rgb(face.Red(), face.Green(), face.Blue()));
  const int l = r.left, t = r.top;
  if (sunken) {
    // A pressed push button: flat, dark outside, shadow inside.
    m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    m_dc.SetPen(wxPen(dark, 1));
    m_dc.DrawRectangle(l, t, r.Width(), r.Height());
    m_dc.SetPen(wxPen(shadow, 1));
    m_dc.DrawRectangle(l + 1, t + 1, r.Width() - 2, r.Height() - 2);
  } else {
    // Raised: light top-left edges, dark bottom-right edges, two pixels each.
    Bevel(r, mid, dark, light, shadow);
  }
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

namespace {

// Where the capital letters of a font sit in its text line: rows from the line's top.
struct CapBand {
  int top = 0;
  int height = 0;
};

// The line height of a font holds room above the capitals and below the baseline that
// is not the same on both sides, so centring the line leaves the letters off centre.
// The capitals are measured once per font from a drawn sample.
CapBand CapBandOf(const wxFont& font, int lineHeight) {
  static std::map<wxString, CapBand> cache;
  const wxString key = font.IsOk() ? font.GetNativeFontInfoDesc() : wxString();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  CapBand band{0, lineHeight};
  wxMemoryDC mem;
  if (font.IsOk()) mem.SetFont(font);
  wxCoord w = 0, h = 0;
  mem.GetTextExtent("HEH", &w, &h);
  if (w > 0 && h > 0) {
    wxBitmap bmp(w + 4, h + 4, 24);
    mem.SelectObject(bmp);
    mem.SetBackground(*wxWHITE_BRUSH);
    mem.Clear();
    mem.SetTextForeground(*wxBLACK);
    mem.DrawText("HEH", 2, 2);
    mem.SelectObject(wxNullBitmap);
    const wxImage img = bmp.ConvertToImage();
    int first = -1, last = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x)
        if (img.GetRed(x, y) < 128) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    if (first >= 0) band = {first - 2, last - first + 1};
  }
  cache[key] = band;
  return band;
}

}  // namespace

void WxPainter::DrawCentredText(const std::string& text, const ui::Rect& r, ui::Colour c) {
  int accel = -1;
  wxString label = StripMnemonic(ToWx(text), &accel);
  // One line: a line break is no break here.
  label.Replace("\r", "");
  label.Replace("\n", " ");
  if (label.empty() || r.IsEmpty()) return;
  wxCoord w = 0, h = 0, descent = 0;
  m_dc.GetTextExtent(label, &w, &h, &descent);
  // Smaller rather than cut: in half points, down to a size that still reads. Two
  // pixels of air on each side: smoothed letters reach a pixel past their advance, and a
  // label that just fits looks cut.
  const wxFont font = m_dc.GetFont();
  const int room = std::max(1, r.Width() - 4);
  if (w > room && font.IsOk()) {
    constexpr double kSmallestPoints = 5.5;
    wxFont smaller = font;
    for (double pt = font.GetFractionalPointSize() - 0.5; pt >= kSmallestPoints && w > room; pt -= 0.5) {
      smaller.SetFractionalPointSize(pt);
      m_dc.SetFont(smaller);
      m_dc.GetTextExtent(label, &w, &h, &descent);
    }
    // Still too wide: the end gives way to an ellipsis, so what shows is read as cut.
    if (w > room) {
      wxString base = label;
      while (!base.empty() && w > room) {
        base.RemoveLast();
        base.Trim(true);
        m_dc.GetTextExtent(base + wxString::FromUTF8("\u2026"), &w, &h, &descent);
      }
      label = base + wxString::FromUTF8("\u2026");
      if (accel >= static_cast<int>(base.length())) accel = -1;
    }
  }
  const CapBand band = CapBandOf(m_dc.GetFont(), h);
  // Halves rounded down on both axes, so odd leftovers go to the right and bottom.
  auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  const int x = r.left + half(r.Width() - w);
  const int y = r.top + half(r.Height() - band.height) - band.top;
  wxDCClipper clip(m_dc, wxRect(r.left, r.top, r.Width(), r.Height()));
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  m_dc.SetTextForeground(ToWxColour(c));
  m_dc.DrawText(label, x, y);
  if (accel >= 0 && accel < static_cast<int>(label.length())) {
    wxCoord before = 0, upTo = 0, th = 0;
    m_dc.GetTextExtent(label.Left(accel), &before, &th);
    m_dc.GetTextExtent(label.Left(accel + 1), &upTo, &th);
    const int underline = y + (h - descent) + 1;
    if (upTo > before) {
      m_dc.SetPen(wxPen(ToWxColour(c), 1));
      m_dc.DrawLine(x + before, underline, x + upTo, underline);
    }
  }
  if (font.IsOk()) m_dc.SetFont(font);
}

ui::Rect WxPainter::DrawSunkenEdge(const ui::Rect& r) {
  if (r.Width() < 4 || r.Height() < 4) return r;
  const wxColour shadow(128, 128, 128), light(255, 255, 255), dark(64, 64, 64), face(212, 208, 200);
  // Outer ring: shadow at the top and left, highlight at the bottom and right; the inner
  // ring darker above and lighter below, as a client edge is drawn.
  Bevel(r, shadow, light, dark, face);
  return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

void WxPainter::DrawText(const std::string& text, const ui::Rect& r, ui::Colour c, bool rightAlign) {
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  m_dc.SetTextForeground(ToWxColour(c));
  m_dc.DrawLabel(ToWx(text), wxRect(r.left, r.top, r.Width(), r.Height()),
                 (rightAlign ? wxALIGN_RIGHT : wxALIGN_LEFT) | wxALIGN_CENTRE_VERTICAL);
}

}  // namespace wxfe
