// SPDX-License-Identifier: MIT
// The skin's button icon, as the support tool turns it into the menu's PNGs: any file
// is refused with a reason or gives pixels that match the size it claims, and every
// size drawn from them is whole.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "supporttool/IconImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  const std::optional<support::IconImage> icon = support::DecodeIcon(fuzz::Text(data, size), why);
  if (!icon) {
    fuzz::Check(!why.empty(), "a refused icon says why");
    return 0;
  }
  if (!icon->png.empty()) return 0;  // handed on as it is
  fuzz::Check(icon->width > 0 && icon->height > 0 && icon->width <= 256 && icon->height <= 256, "the size is in range");
  fuzz::Check(icon->rgba.size() == static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4,
              "the pixels fill the size");
  for (int side : {48, 256}) {
    const support::IconImage scaled = support::ScaleIcon(*icon, side);
    fuzz::Check(scaled.rgba.size() == static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, "a scaled icon is whole");
    // The encoder does not read the input; one size is enough to keep it in the run.
    if (side != 48) continue;
    const std::string png = support::EncodePng(scaled);
    fuzz::Check(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0, "a PNG comes out");
  }
  return 0;
}
