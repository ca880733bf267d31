// SPDX-License-Identifier: MIT
#pragma once
// What the owner-drawn controls and window backgrounds paint with. The wx front end
// implements it on a device context; the headless one draws nothing.

#include <memory>
#include <string>

#include "ui/Geometry.h"

namespace ui {

// A loaded picture (bitmap or icon), owned by whoever loaded it.
class Image {
 public:
  virtual ~Image() = default;
  virtual Size GetSize() const = 0;  // {0,0} when the size cannot be read
};

class Painter {
 public:
  virtual ~Painter() = default;
  // Copies the part of the image starting at (srcX, srcY) to dst, unscaled.
  virtual void CopyImage(const Image& img, int srcX, int srcY, const Rect& dst) = 0;
  // Scales the whole image into dst.
  virtual void StretchImage(const Image& img, const Rect& dst) = 0;
  virtual void DrawIcon(const Image& icon, int x, int y) = 0;
  virtual void FillRect(const Rect& r, Colour c) = 0;
  // A push-button frame (DrawFrameControl DFC_BUTTON/DFCS_BUTTONPUSH, DFCS_ADJUSTRECT): returns the interior.
  virtual Rect DrawButtonFrame(const Rect& r, bool sunken) = 0;
  // A focus frame drawn with a white cross-hatched brush.
  virtual void DrawHatchedFrame(const Rect& r) = 0;
  // Single line, centred both ways; '&' marks a mnemonic (shown underlined, "&&" is one '&').
  // Nothing is drawn outside r; a text wider than r is drawn in a smaller size of the font.
  virtual void DrawCentredText(const std::string& text, const Rect& r, Colour c) = 0;
  virtual void DrawText(const std::string& text, const Rect& r, Colour c, bool rightAlign) = 0;
  virtual bool HasRasterCaps() const { return true; }
};

}  // namespace ui
