// SPDX-License-Identifier: MIT
#pragma once
// ui::Painter on a wx device context, and the images the wx front end loads.

#include <string>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/string.h>

#include "ui/Painter.h"

namespace wxfe {

class WxImage : public ui::Image {
 public:
  explicit WxImage(const wxBitmap& bmp) : m_bmp(bmp) {}
  ui::Size GetSize() const override {
    return m_bmp.IsOk() ? ui::Size{m_bmp.GetWidth(), m_bmp.GetHeight()} : ui::Size{};
  }
  const wxBitmap& Bitmap() const { return m_bmp; }

 private:
  wxBitmap m_bmp;
};

class WxPainter : public ui::Painter {
 public:
  explicit WxPainter(wxDC& dc) : m_dc(dc) {}
  void CopyImage(const ui::Image& img, int srcX, int srcY, const ui::Rect& dst) override;
  void StretchImage(const ui::Image& img, const ui::Rect& dst) override;
  void DrawIcon(const ui::Image& icon, int x, int y) override;
  void FillRect(const ui::Rect& r, ui::Colour c) override;
  ui::Rect DrawButtonFrame(const ui::Rect& r, bool sunken) override;
  void DrawHatchedFrame(const ui::Rect& r) override;
  void DrawCentredText(const std::string& text, const ui::Rect& r, ui::Colour c) override;
  void DrawText(const std::string& text, const ui::Rect& r, ui::Colour c, bool rightAlign) override;
  // A sunken client edge (two pixels); returns the interior.
  ui::Rect DrawSunkenEdge(const ui::Rect& r);

 private:
  void Line(int x1, int y1, int x2, int y2, const wxColour& c);
  // Two one-pixel rings inside r, each with its top-left and bottom-right colour.
  void Bevel(const ui::Rect& r, const wxColour& outerTopLeft, const wxColour& outerBottomRight,
             const wxColour& innerTopLeft, const wxColour& innerBottomRight);
  wxDC& m_dc;
};

// Launcher texts are bytes: UTF-8 when they are valid UTF-8, Latin-1 otherwise.
wxString ToWx(const std::string& s);
std::string FromWx(const wxString& s);
wxColour ToWxColour(ui::Colour c);
// Removes the mnemonic marks: "&Login" -> "Login" with index 0, "&&" -> "&". -1: none.
wxString StripMnemonic(const wxString& text, int* index);

}  // namespace wxfe
