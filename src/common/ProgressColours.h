// SPDX-License-Identifier: MIT
#pragma once
// The colours of every progress bar, kept in "Timeouts.ini" with the timeouts (see
// common/Timeouts.h, which reads and writes them). Window thread only.

#include <cstdint>

// 0x00BBGGRR: the layout the window model's colours have, so the bars take these as they
// are (skin/D3DProgress_t.cpp checks that the two stay the same).
using RgbColour = std::uint32_t;
constexpr RgbColour MakeRgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr unsigned RedOf(RgbColour c) { return c & 0xFF; }
constexpr unsigned GreenOf(RgbColour c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(RgbColour c) { return (c >> 16) & 0xFF; }

inline constexpr RgbColour kDefaultProgressBackColour = MakeRgb(0, 0, 0);
inline constexpr RgbColour kDefaultProgressBarColour = MakeRgb(0, 128, 128);
extern RgbColour ProgressBackColour;
extern RgbColour ProgressBarColour;
