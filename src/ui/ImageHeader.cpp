// SPDX-License-Identifier: MIT
#include "ui/ImageHeader.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/Files.h"

namespace ui {

namespace {

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A side as the header gives it, in an int without overflow.
int Side(long long v) {
  if (v < 0) v = -v;
  constexpr long long kCap = 1LL << 30;
  return static_cast<int>(v > kCap ? kCap : v);
}

class Head {
 public:
  explicit Head(const std::string& path) : m_reader(platform::Fs().OpenReader(path)) {}
  bool Ok() const { return m_reader != nullptr; }
  // The bytes at `offset`, or false when the file holds fewer.
  bool At(std::uint64_t offset, unsigned char* out, std::size_t n) {
    if (!m_reader || offset < m_pos) return false;
    unsigned char skip[4096];
    while (m_pos < offset) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - m_pos));
      if (platform::ReadFull(*m_reader, skip, step).value_or(0) != step) return false;
      m_pos += step;
    }
    if (platform::ReadFull(*m_reader, out, n).value_or(0) != n) return false;
    m_pos += n;
    return true;
  }

 private:
  std::unique_ptr<platform::FileReader> m_reader;
  std::uint64_t m_pos = 0;
};

// A device-independent bitmap's header at `offset`: the core header's 16-bit sizes or
// the later headers' 32-bit ones (a negative height: rows top-down).
std::optional<Size> DibSize(Head& head, std::uint64_t offset, bool icon) {
  unsigned char h[12];
  if (!head.At(offset, h, sizeof h)) return std::nullopt;
  const std::uint32_t headerSize = Le32(h);
  long long w, ht;
  if (headerSize == 12) {
    w = Le16(h + 4);
    ht = Le16(h + 6);
  } else if (headerSize >= 40) {
    w = static_cast<std::int32_t>(Le32(h + 4));
    ht = static_cast<std::int32_t>(Le32(h + 8));
  } else {
    return std::nullopt;
  }
  if (icon) ht /= 2;  // an icon's image holds its mask below the colours
  return Size{Side(w), Side(ht)};
}

}  // namespace

bool ImageClaim::Allowed() const {
  for (const Size& s : sizes)
    if (s.cx > kMaxImageSide || s.cy > kMaxImageSide || static_cast<long long>(s.cx) * s.cy > kMaxImagePixels)
      return false;
  return true;
}

Size ImageClaim::Largest() const {
  for (const Size& s : sizes)
    if (!ImageClaim{{s}}.Allowed()) return s;
  return sizes.empty() ? Size{} : sizes.front();
}

std::optional<ImageClaim> ReadImageClaim(const std::string& path, ImageKind kind) {
  Head head(path);
  if (!head.Ok()) return std::nullopt;
  ImageClaim claim;
  if (kind == ImageKind::Bitmap) {
    unsigned char magic[2];
    if (!head.At(0, magic, 2) || magic[0] != 'B' || magic[1] != 'M') return std::nullopt;
    std::optional<Size> s = DibSize(head, 14, false);
    if (!s) return std::nullopt;
    claim.sizes.push_back(*s);
    return claim;
  }
  // Each image is found by reading up to it: an icon file is small.
  constexpr std::uint64_t kMaxIconBytes = 16u << 20;
  constexpr unsigned kMaxIconImages = 64;
  unsigned char dir[6];
  if (platform::Fs().Size(path).value_or(0) > kMaxIconBytes || !head.At(0, dir, sizeof dir) || Le16(dir) != 0 ||
      Le16(dir + 2) != 1 || Le16(dir + 4) == 0 || Le16(dir + 4) > kMaxIconImages)
    return std::nullopt;
  // The directory in file order, then each image's own header, which the loader believes.
  const unsigned count = Le16(dir + 4);
  std::vector<std::uint32_t> offsets;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char e[16];
    if (!head.At(6 + 16ull * i, e, sizeof e)) return std::nullopt;
    claim.sizes.push_back(Size{e[0] ? e[0] : 256, e[1] ? e[1] : 256});
    offsets.push_back(Le32(e + 12));
  }
  for (std::uint32_t offset : offsets) {
    // Read again from the start: the images need not lie in directory order.
    Head image(path);
    unsigned char png[24];
    if (image.At(offset, png, sizeof png) && png[0] == 0x89 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') {
      claim.sizes.push_back(Size{Side(Be32(png + 16)), Side(Be32(png + 20))});
      continue;
    }
    Head dib(path);
    if (std::optional<Size> s = DibSize(dib, offset, true)) claim.sizes.push_back(*s);
  }
  return claim;
}

}  // namespace ui
