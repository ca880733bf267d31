// SPDX-License-Identifier: MIT
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supporttool/IconImage.h"

namespace {

// An ICO file with one image: a BMP header, the pixels bottom-up, and the 1-bit mask.
std::string Ico(int w, int h, int bpp, const std::string& palette, const std::string& pixels, const std::string& mask) {
  auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; };
  auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  std::string dib = u32(40) + u32(w) + u32(2 * h) + u16(1) + u16(bpp) + u32(0) + u32(0) + u32(0) + u32(0) +
                    u32(palette.size() / 4) + u32(0) + palette + pixels + mask;
  return u16(0) + u16(1) + u16(1) + std::string{static_cast<char>(w), static_cast<char>(h), 0, 0} + u16(1) +
         u16(bpp) + u32(dib.size()) + u32(22) + dib;
}

// The pixels back out of a PNG this tool wrote (no filters, one IDAT).
std::vector<std::uint8_t> PngPixels(const std::string& png, int& w, int& h) {
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 2])) << 8 | static_cast<std::uint8_t>(png[at + 3]);
  };
  std::vector<std::uint8_t> out;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return out;
  std::size_t at = 8;
  std::string idat;
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    const std::uint32_t crc = be32(at + 8 + len);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4)) << type;
    if (type == "IHDR") w = static_cast<int>(be32(at + 8)), h = static_cast<int>(be32(at + 12));
    if (type == "IDAT") idat += data;
    at += 12 + len;
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w * h * 4 + h));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), raw.begin() + y * (w * 4 + 1) + 1, raw.begin() + (y + 1) * (w * 4 + 1));
  return out;
}

TEST(SupportIcon, PalettedAndAlphaIconsBecomeThePngOfTheirPixels) {
  // 2 x 2, 4 bits: red, green on the top row, blue and a masked-out pixel below.
  const std::string palette = std::string("\0\0\xff\0", 4) + std::string("\0\xff\0\0", 4) + std::string("\xff\0\0\0", 4);
  const std::string rows4 = std::string("\x20\0\0\0", 4) + std::string("\x01\0\0\0", 4);  // bottom row first
  const std::string mask = std::string("\x40\0\0\0", 4) + std::string("\0\0\0\0", 4);      // bottom right masked
  std::string why;
  std::optional<support::IconImage> icon = support::DecodeIcon(Ico(2, 2, 4, palette, rows4, mask), why);
  ASSERT_TRUE(icon) << why;
  int w = 0, h = 0;
  const std::vector<std::uint8_t> px = PngPixels(support::EncodePng(*icon), w, h);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 2);
  // The masked pixel keeps its colour; only its alpha says it is not there.
  const std::vector<std::uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0};
  EXPECT_EQ(px, want);

  // 32 bits with alpha: the alpha is kept, the mask does not matter.
  const std::string rows32 = std::string("\x10\x20\x30\x80", 4) + std::string("\0\0\0\0", 4);
  icon = support::DecodeIcon(Ico(1, 2, 32, "", rows32, std::string(8, '\xff')), why);
  ASSERT_TRUE(icon) << why;
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 0x80}));
}

TEST(SupportIcon, ScaledToTheThemeSizesWithoutDarkEdges) {
  // 3 x 1: opaque red, a clear pixel whose colour is black, opaque red.
  support::IconImage icon;
  icon.width = 3, icon.height = 1;
  icon.rgba = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
  for (int side : {1, 48, 256}) {
    const support::IconImage s = support::ScaleIcon(icon, side);
    ASSERT_EQ(s.rgba.size(), static_cast<std::size_t>(side * side * 4)) << side;
    // Centred on a square: the rows above and below the picture are clear.
    if (side > 1) EXPECT_EQ(s.rgba[3], 0) << side;
    for (std::size_t p = 0; p < s.rgba.size(); p += 4)
      if (s.rgba[p + 3] > 0) {
        // Only red, however little of it covers the pixel: the clear black does not darken it.
        EXPECT_EQ(s.rgba[p], 255) << side << " at " << p / 4;
        EXPECT_EQ(s.rgba[p + 1], 0) << side << " at " << p / 4;
      }
  }
  const support::IconImage big = support::ScaleIcon(icon, 256);
  const std::size_t left = (128 * 256 + 10) * 4, middle = (128 * 256 + 128) * 4;
  EXPECT_GE(big.rgba[left + 3], 250);
  EXPECT_LE(big.rgba[middle + 3], 5);
  int w = 0, h = 0;
  EXPECT_EQ(PngPixels(support::EncodePng(big), w, h), big.rgba);
  EXPECT_EQ(w, 256);
}

TEST(SupportIcon, BrokenIconsAreRefused) {
  std::string why;
  const std::string good = Ico(1, 1, 24, "", std::string("\1\2\3\0", 4), std::string(4, '\0'));
  ASSERT_TRUE(support::DecodeIcon(good, why)) << why;
  std::string outside = good;
  outside[18] = '\x7f';  // image offset far past the end
  for (const std::string& bad : {std::string(), std::string("BM\0\0\0\0", 6), good.substr(0, 30), outside,
                                 Ico(1, 1, 16, "", std::string(4, '\0'), std::string(4, '\0'))}) {
    why.clear();
    EXPECT_FALSE(support::DecodeIcon(bad, why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
