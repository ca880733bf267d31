// SPDX-License-Identifier: MIT
#pragma once
// A front end that only records: which images were loaded at which size, and the
// message boxes shown. Images get the size asked for, or a natural size per file.

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ErrorLog.h"
#include "support/StubFrontEnd.h"
#include "ui/Painter.h"

namespace test {

// Image files with headers only: the skin reads the sizes they claim before it lets the
// front end load them; this front end draws nothing.
inline void WriteImageHeader(const std::string& path, std::int32_t w, std::int32_t h, bool icon) {
  std::string b;
  // Appends the n low bytes of v, lowest first, as both formats require: 54 in four bytes becomes
  // 36 00 00 00 in hex.
  const auto le = [&b](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  if (icon) {
    // The length must be given, because the literal starts with a zero byte and would otherwise
    // end there.
    b += std::string("\0\0\1\0\1\0", 6);
    // One byte per side, so 256 is written as 0, which is how the icon format expresses it.
    b += static_cast<char>(w & 0xff);
    b += static_cast<char>(h & 0xff);
    b += std::string(6, '\0');
    le(0, 4);
    // Offset of the picture: 6 bytes of file header plus one 16-byte entry.
    le(22, 4);
    h *= 2;  // the mask below the colours
  } else {
    b += "BM";
    le(0, 4);
    le(0, 4);
    // Offset of the pixels: 14 bytes of file header plus 40 of the info header.
    le(54, 4);
  }
  // The info header states its full 40 bytes, but only its size, width and height are written and
  // the file ends there.
  le(40, 4);
  le(static_cast<std::uint32_t>(w), 4);
  le(static_cast<std::uint32_t>(h), 4);
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << b;
}

class FakeImage : public ui::Image {
 public:
  FakeImage(std::string path, ui::Size size) : path(std::move(path)), size(size) {}
  ui::Size GetSize() const override { return size; }
  std::string path;
  ui::Size size;
};

class FakeFront : public testsupport::StubFrontEnd {
 public:
  FakeFront() {
    SetErrorLogSink([this](const std::string& line) { logged.push_back(line); });
  }
  // The sink holds this, so it must be removed before the members go; the destructor body runs
  // first.
  ~FakeFront() override { SetErrorLogSink(nullptr); }
  std::vector<std::string> logged;
  struct Load {
    std::string path;
    ui::Size size;
    bool icon;
  };
  struct Message {
    std::string text, caption;
    ui::Buttons buttons;
  };
  std::vector<Load> loads;
  std::vector<Message> messages;
  std::map<std::string, ui::Size> natural;  // path -> size of the picture in the file
  bool failLoads = false;

  const char* Name() const override { return "fake"; }
  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon,
                            ui::Dialog*) override {
    messages.push_back({text, caption, buttons});
    // Answers Ok whichever buttons were offered.
    return ui::Answer::Ok;
  }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string& path, ui::Size scaleTo) override {
    // Recorded before the failure check, so failed attempts are counted in loads too.
    loads.push_back({path, scaleTo, false});
    if (failLoads) return nullptr;
    // A requested size counts only if both sides are positive. Looking up an unknown path adds an
    // entry with a default size to natural.
    const ui::Size s = (scaleTo.cx > 0 && scaleTo.cy > 0) ? scaleTo : natural[path];
    return std::make_unique<FakeImage>(path, s);
  }
  std::unique_ptr<ui::Image> LoadIcon(const std::string& path) override {
    loads.push_back({path, {}, true});
    if (failLoads) return nullptr;
    return std::make_unique<FakeImage>(path, ui::Size{32, 32});
  }
};

// Records what was painted, one line per call.
class RecordingPainter : public ui::Painter {
 public:
  struct Op {
    std::string what;
    ui::Rect rect;
    // Not owned: it may be followed only while the painted image is alive.
    const ui::Image* image = nullptr;
    int srcX = 0, srcY = 0;
    std::string text;
    ui::Colour colour = 0;
    bool sunken = false;
  };
  std::vector<Op> ops;
  bool rasterCaps = true;

  void Add(std::string what, ui::Rect r, const ui::Image* img = nullptr, int sx = 0, int sy = 0, std::string text = {},
           ui::Colour c = 0, bool sunken = false) {
    Op op;
    op.what = std::move(what);
    op.rect = r;
    op.image = img;
    op.srcX = sx;
    op.srcY = sy;
    op.text = std::move(text);
    op.colour = c;
    op.sunken = sunken;
    ops.push_back(std::move(op));
  }
  void CopyImage(const ui::Image& img, int srcX, int srcY, const ui::Rect& dst) override {
    Add("copy", dst, &img, srcX, srcY);
  }
  void StretchImage(const ui::Image& img, const ui::Rect& dst) override { Add("stretch", dst, &img); }
  // The rectangle is empty and carries only the position.
  void DrawIcon(const ui::Image& icon, int x, int y) override { Add("icon", {x, y, x, y}, &icon); }
  void FillRect(const ui::Rect& r, ui::Colour c) override { Add("fill", r, nullptr, 0, 0, "", c); }
  ui::Rect DrawButtonFrame(const ui::Rect& r, bool sunken) override {
    Add("frame", r, nullptr, 0, 0, "", 0, sunken);
    // The inside of a frame 2 pixels wide: 0, 0, 60, 16 leaves 2, 2, 58, 14.
    return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  }
  void DrawHatchedFrame(const ui::Rect& r) override { Add("hatch", r); }
  void DrawCentredText(const std::string& text, const ui::Rect& r, ui::Colour c) override {
    Add("text", r, nullptr, 0, 0, text, c);
  }
  void DrawText(const std::string& text, const ui::Rect& r, ui::Colour c, bool) override {
    // Recorded under the same name as centred text, so the two cannot be told apart in ops.
    Add("text", r, nullptr, 0, 0, text, c);
  }
  bool HasRasterCaps() const override { return rasterCaps; }

  // Returns copies in painting order, which stay valid when later painting makes ops grow.
  std::vector<Op> Of(const std::string& what) const {
    std::vector<Op> out;
    for (const auto& o : ops)
      if (o.what == what) out.push_back(o);
    return out;
  }
};

}  // namespace test
