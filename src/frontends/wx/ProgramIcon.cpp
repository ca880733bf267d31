// SPDX-License-Identifier: MIT
#include "frontends/wx/ProgramIcon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSize = 32;

// A bronze disc, as the demo skin's buttons, with a dark "V" across it.
ProgramIconPixels Draw() {
  ProgramIconPixels icon;
  icon.size = kSize;
  icon.rgba.assign(kSize * kSize * 4, 0);
  const double c = (kSize - 1) / 2.0, radius = kSize / 2.0 - 0.5;
  // The V's two strokes, from the upper corners to the bottom middle.
  auto strokeDistance = [](double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* px = &icon.rgba[(y * kSize + x) * 4];
      const double d = std::hypot(x - c, y - c);
      if (d > radius) continue;
      const double shade = 1.0 - 0.35 * (y / double(kSize));
      std::uint8_t r = static_cast<std::uint8_t>(214 * shade), g = static_cast<std::uint8_t>(158 * shade),
                   b = static_cast<std::uint8_t>(82 * shade);
      if (d > radius - 2) r = 92, g = 58, b = 24;  // rim
      const double v = std::min(strokeDistance(x, y, 8, 8, 15.5, 25), strokeDistance(x, y, 23, 8, 15.5, 25));
      if (v < 2.2) r = 40, g = 24, b = 10;
      px[0] = r, px[1] = g, px[2] = b;
      // Soft edge against whatever the task bar is.
      px[3] = static_cast<std::uint8_t>(255 * std::clamp(radius - d + 0.5, 0.0, 1.0));
    }
  return icon;
}

}  // namespace

const ProgramIconPixels& ProgramIcon() {
  static const ProgramIconPixels icon = Draw();
  return icon;
}
