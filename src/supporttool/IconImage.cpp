// SPDX-License-Identifier: MIT
#include "supporttool/IconImage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace support {

namespace {

// Turns the bytes of an ICO file into an image and images into PNG bytes. DecodeIcon picks one
// directory entry and either keeps its embedded PNG or has DecodeDib unpack the bitmap into RGBA.
// ScaleIcon and EncodePng work from those RGBA pixels, so an icon kept as a PNG gives them nothing
// to work on. The little-endian readers here do no bounds checks, so each decoder compares sizes
// before it reads. Failures come back as nullopt with the reason in why.
std::uint32_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Icons larger than this are not icons a menu shows; the limit also bounds the memory.
constexpr int kMaxSide = 256;

// Every size is checked before the pixel loop starts, so the loop can index d without further
// tests. The data lies in the order header, palette, pixels, mask, and each offset is built from
// the one before.
std::optional<IconImage> DecodeDib(const std::string& d, std::string& why) {
  // The header fields read below end at byte 36, so 40 bytes cover them all.
  if (d.size() < 40) return why = "the icon's image header is cut short", std::nullopt;
  const std::uint32_t headerSize = U32(d, 0);
  const std::int32_t width = static_cast<std::int32_t>(U32(d, 4));
  const std::int32_t doubleHeight = static_cast<std::int32_t>(U32(d, 8));
  const unsigned bpp = U16(d, 14);
  const std::uint32_t compression = U32(d, 16);
  std::uint32_t colours = U32(d, 32);
  if (headerSize < 40 || headerSize > d.size()) return why = "the icon's image header is not a BMP header", std::nullopt;
  if (compression != 0) return why = "the icon's image is compressed", std::nullopt;
  // A 32-pixel icon stores 64 here. A negative height, which marks top-down rows in a BMP, fails
  // the range check below.
  const int height = doubleHeight / 2;  // the pixels, then the mask
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return why = "the icon's size is out of range", std::nullopt;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return why = "the icon has " + std::to_string(bpp) + " bits a pixel", std::nullopt;
  // Zero stands for a full palette: 16 colours at 4 bits, 256 at 8.
  if (bpp <= 8 && colours == 0) colours = 1u << bpp;
  // Deeper pixels hold their colour directly, so a stated colour count must not shift the start of
  // the pixels.
  if (bpp > 8) colours = 0;
  if (colours > 256) return why = "the icon's palette is too large", std::nullopt;
  const std::size_t palette = headerSize;
  const std::size_t pixels = palette + colours * 4;
  // Rows are padded to a multiple of four bytes: 17 pixels at 4 bits are 68 bits, which take 12
  // bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // The mask has one bit a pixel and the same padding, whatever the depth of the picture: 48
  // pixels take 8 bytes.
  const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t mask = pixels + stride * static_cast<std::size_t>(height);
  // The mask starts where the pixels end, so this one test covers the palette and all pixel rows.
  if (mask > d.size()) return why = "the icon's pixels are cut short", std::nullopt;
  // A missing or short mask is tolerated: the picture is then decoded without it.
  const bool hasMask = mask + maskStride * static_cast<std::size_t>(height) <= d.size();

  IconImage img;
  img.width = width;
  img.height = height;
  img.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // Tells a 32-bit picture with real alpha from one that leaves the channel at zero; known only
  // after the last pixel.
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixels + stride * static_cast<std::size_t>(height - 1 - y);  // stored bottom-up
    for (int x = 0; x < width; ++x) {
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bpp == 32 || bpp == 24) {
        const std::size_t p = row + static_cast<std::size_t>(x) * (bpp / 8);
        b = static_cast<std::uint8_t>(d[p]), g = static_cast<std::uint8_t>(d[p + 1]), r = static_cast<std::uint8_t>(d[p + 2]);
        if (bpp == 32) a = static_cast<std::uint8_t>(d[p + 3]), anyAlpha = anyAlpha || a != 0;
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bpp;
        const unsigned byte = static_cast<std::uint8_t>(d[row + bit / 8]);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 3 shifts by 4.
        const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past the palette stays black instead of reading pixel data as a colour.
        if (index < colours) {
          const std::size_t c = palette + index * 4;
          b = static_cast<std::uint8_t>(d[c]), g = static_cast<std::uint8_t>(d[c + 1]), r = static_cast<std::uint8_t>(d[c + 2]);
        }
      }
      // A 32-bit pixel carries its own alpha, so the mask is left for the fallback after this
      // loop.
      if (hasMask && bpp != 32) {
        const std::size_t m = mask + maskStride * static_cast<std::size_t>(height - 1 - y) + static_cast<std::size_t>(x) / 8;
        // A set mask bit means transparent; the colour bytes are kept.
        if ((static_cast<std::uint8_t>(d[m]) >> (7 - x % 8)) & 1) a = 0;
      }
      std::uint8_t* out = &img.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
      out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    }
  }
  // An old 32-bit icon leaves its alpha at zero and draws its shape with the mask.
  if (bpp == 32 && !anyAlpha) {
    // Only the alpha is rewritten, as the colours are already in place. With no mask the whole
    // picture becomes opaque, since zero alpha everywhere would make it invisible.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        bool clear = false;
        if (hasMask) {
          const std::size_t m = mask + maskStride * static_cast<std::size_t>(height - 1 - y) + static_cast<std::size_t>(x) / 8;
          clear = (static_cast<std::uint8_t>(d[m]) >> (7 - x % 8)) & 1;
        }
        img.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 + 3] = clear ? 0 : 255;
      }
  }
  return img;
}

// Appends length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data, hence the joined body. The type must have four characters.
void Chunk(std::string& png, const char* type, const std::string& data) {
  // PNG numbers are big-endian, so the highest byte goes first.
  auto put32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xFF);
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// Walks the directory for the best entry, cuts out its bytes and decides by their signature, not
// by the directory, whether they are a PNG or a bitmap.
std::optional<IconImage> DecodeIcon(const std::string& bytes, std::string& why) {
  if (bytes.size() < 6 || U16(bytes, 0) != 0 || U16(bytes, 2) != 1) return why = "not an icon file", std::nullopt;
  const std::uint32_t count = U16(bytes, 4);
  // Six bytes of header and 16 for each entry: two entries need 38 bytes. Passing this makes the
  // reads in the loop valid.
  if (count == 0 || 6 + count * 16 > bytes.size()) return why = "the icon file's directory is cut short", std::nullopt;
  // The largest image, the deepest of equals.
  std::size_t best = 0;
  long bestScore = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + i * 16;
    // A side is stored in one byte, where 0 stands for 256.
    const int w = static_cast<std::uint8_t>(bytes[e]) ? static_cast<std::uint8_t>(bytes[e]) : 256;
    const int h = static_cast<std::uint8_t>(bytes[e + 1]) ? static_cast<std::uint8_t>(bytes[e + 1]) : 256;
    // The area is multiplied by 64 so that usual depths, up to 32, only settle ties: 48x48 at 8
    // bits scores 147464 and beats 32x32 at 32 bits with 65568. The first of exact equals is kept.
    const long score = static_cast<long>(w) * h * 64 + static_cast<long>(U16(bytes, e + 6));
    if (score > bestScore) bestScore = score, best = e;
  }
  const std::uint32_t size = U32(bytes, best + 8);
  const std::uint32_t offset = U32(bytes, best + 12);
  // The offset is tested first so that the subtraction can't wrap; adding the two 32-bit values
  // instead could.
  if (offset > bytes.size() || size > bytes.size() - offset) return why = "the icon's image lies outside the file", std::nullopt;
  const std::string data = bytes.substr(offset, size);
  if (data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
    IconImage img;
    // Big-endian in a PNG header.
    auto be32 = [&](std::size_t at) {
      return static_cast<int>(static_cast<std::uint8_t>(data[at]) << 24 | static_cast<std::uint8_t>(data[at + 1]) << 16 |
                              static_cast<std::uint8_t>(data[at + 2]) << 8 | static_cast<std::uint8_t>(data[at + 3]));
    };
    // The width follows 8 bytes of signature and 8 of chunk length and type. Shorter data leaves
    // both sides at 0.
    if (data.size() >= 24) img.width = be32(16), img.height = be32(20);
    img.png = data;
    return img;
  }
  return DecodeDib(data, why);
}

// Needs rgba to hold width * height * 4 bytes, as the rows are copied without a check.
std::string EncodePng(const IconImage& image) {
  std::string raw;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  // Each row gains one leading filter byte: 16x16 pixels make 65 * 16 = 1040 bytes.
  raw.reserve((stride + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(image.rgba.data()) + static_cast<std::size_t>(y) * stride, stride);
  }
  // Passed in as the room available and set by compress2 to the bytes written, which is why packed
  // is cut to it afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height)})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

// Copies the picture to a square canvas, samples that for each target pixel, then divides the
// alpha out again.
IconImage ScaleIcon(const IconImage& image, int side) {
  IconImage out;
  out.width = out.height = side;
  const int w = image.width, h = image.height;
  if (side <= 0 || w <= 0 || h <= 0 || image.rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
    return out;
  // Premultiplied, on a square canvas as large as the longer side.
  const int n = std::max(w, h);
  std::vector<double> canvas(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4, 0.0);
  // A 48x32 picture gets n = 48 and oy = 8, so 8 clear rows lie above and below it.
  const int ox = (n - w) / 2, oy = (n - h) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
      double* q = &canvas[(static_cast<std::size_t>(y + oy) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x + ox)) * 4];
      const double a = p[3] / 255.0;
      // Red 200 at alpha 51 is stored as 40, so a faint pixel adds little colour to a sum. Alpha
      // itself stays in 0 to 255.
      q[0] = p[0] * a, q[1] = p[1] * a, q[2] = p[2] * a, q[3] = p[3];
    }
  auto at = [&](int x, int y) { return &canvas[(static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x)) * 4]; };
  out.rgba.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
  // Canvas pixels for one target pixel: 48 to 32 gives 1.5 and averages, 16 to 32 gives 0.5 and
  // interpolates.
  const double scale = static_cast<double>(n) / side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double sum[4] = {0, 0, 0, 0};
      if (scale >= 1) {
        // Every source pixel the target pixel covers, by how much of it is covered.
        const double x0 = x * scale, x1 = (x + 1) * scale, y0 = y * scale, y1 = (y + 1) * scale;
        for (int sy = static_cast<int>(y0); sy < std::min(n, static_cast<int>(std::ceil(y1))); ++sy)
          for (int sx = static_cast<int>(x0); sx < std::min(n, static_cast<int>(std::ceil(x1))); ++sx) {
            // At scale 1.5, target x = 1 spans 1.5 to 3: source column 1 counts half and column 2
            // fully.
            const double weight = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) *
                                  (std::min<double>(sy + 1, y1) - std::max<double>(sy, y0));
            const double* p = at(sx, sy);
            for (int k = 0; k < 4; ++k) sum[k] += p[k] * weight;
          }
        // The weights add up to the covered area, scale * scale.
        for (double& v : sum) v /= scale * scale;
      } else {
        // Lines up pixel centres: at scale 0.5, x = 1 falls on 0.25, while x = 0 falls on -0.25
        // and is clamped to the edge.
        const double fx = std::clamp((x + 0.5) * scale - 0.5, 0.0, n - 1.0);
        const double fy = std::clamp((y + 0.5) * scale - 0.5, 0.0, n - 1.0);
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        // At the last column or row the neighbour is the pixel itself, which keeps the read inside
        // the canvas.
        const int x1 = std::min(n - 1, x0 + 1), y1 = std::min(n - 1, y0 + 1);
        const double tx = fx - x0, ty = fy - y0;
        for (int k = 0; k < 4; ++k)
          sum[k] = (at(x0, y0)[k] * (1 - tx) + at(x1, y0)[k] * tx) * (1 - ty) + (at(x0, y1)[k] * (1 - tx) + at(x1, y1)[k] * tx) * ty;
      }
      std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) * 4];
      const double a = std::clamp(sum[3], 0.0, 255.0);
      // Undoes the premultiplying: 40 at alpha 51 becomes 200 again. A fully clear pixel is set to
      // black, which avoids dividing by zero.
      for (int k = 0; k < 3; ++k)
        q[k] = static_cast<std::uint8_t>(a > 0 ? std::clamp(std::lround(sum[k] * 255.0 / a), 0L, 255L) : 0);
      q[3] = static_cast<std::uint8_t>(std::lround(a));
    }
  return out;
}

}  // namespace support
