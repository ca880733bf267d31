// SPDX-License-Identifier: MIT
#pragma once
// The skin's button icon (an ICO file) as a PNG for a desktop menu: the largest image of
// the file, its BMP pixels (1, 4, 8, 24 or 32 bits, with the mask) turned into RGBA, or a
// PNG image inside the icon taken as it is.
//   std::string why;
//   std::optional<IconImage> icon = DecodeIcon(bytes, why);
//   std::string png = icon->png.empty() ? EncodePng(*icon) : icon->png;

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct IconImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  std::string png;                 // set instead of rgba for an icon that holds a PNG
};

// nullopt, with the reason, for a file that is not an icon this reads.
std::optional<IconImage> DecodeIcon(const std::string& bytes, std::string& why);

// An 8-bit RGBA PNG of the pixels.
std::string EncodePng(const IconImage& image);

// The pixels at side x side: averaged down, or drawn larger with bilinear filtering, the
// colours weighted by their alpha so a transparent edge does not turn dark. A picture that
// is not square is centred on a clear square first. Empty rgba for an image without pixels.
IconImage ScaleIcon(const IconImage& image, int side);

}  // namespace support
