/*
 * Finds out how big a BMP or icon is from the first bytes of its file and returns an image that
 * carries only that size, no pixels. Both loaders fetch a fixed-length head through ReadHead,
 * check its leading fields and decode little-endian numbers from it. A head that cannot be read or
 * does not fit gives a null pointer.
 */
#include "ui/headless/ImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace headless {

namespace {

class SizedImage : public ui::Image {
 public:
  explicit SizedImage(ui::Size s) : m_size(s) {}
  ui::Size GetSize() const override { return m_size; }

 private:
  ui::Size m_size;
};

// The top byte is widened before its shift, as 0x80 or more moved up 24 bits does not fit an int.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A file shorter than n bytes counts as a failure.
bool ReadHead(const std::string& path, unsigned char* buf, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  return in && in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n)) &&
         static_cast<std::size_t>(in.gcount()) == n;
}

}  // namespace

std::unique_ptr<ui::Image> LoadBitmapSize(const std::string& path, ui::Size scaleTo) {
  unsigned char h[26];
  if (!ReadHead(path, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return nullptr;
  const std::uint32_t headerSize = Le32(h + 14);
  int w = 0, hgt = 0;
  if (headerSize == 12) {  // the old core header: 16-bit sizes
    w = Le16(h + 18);
    hgt = Le16(h + 20);
  } else if (headerSize >= 40) {
    w = static_cast<std::int32_t>(Le32(h + 18));
    // Read as signed: 0xFFFFFFF0 becomes -16, and the height is then 16.
    hgt = static_cast<std::int32_t>(Le32(h + 22));
    if (hgt < 0) hgt = -hgt;  // top-down rows
  } else {
    return nullptr;
  }
  if (w <= 0 || hgt <= 0) return nullptr;
  // Both sides must be positive for scaleTo to count; the header had to pass first.
  if (scaleTo.cx > 0 && scaleTo.cy > 0) return std::make_unique<SizedImage>(scaleTo);
  return std::make_unique<SizedImage>(ui::Size{w, hgt});
}

std::unique_ptr<ui::Image> LoadIconSize(const std::string& path) {
  unsigned char h[8];
  if (!ReadHead(path, h, sizeof h) || Le16(h) != 0 || Le16(h + 2) != 1 || Le16(h + 4) == 0) return nullptr;
  // The first image of the icon; a zero byte means 256.
  return std::make_unique<SizedImage>(ui::Size{h[6] ? h[6] : 256, h[7] ? h[7] : 256});
}

}  // namespace headless
