// SPDX-License-Identifier: MIT
#pragma once
// The launcher's own window icon (resource 128), for when the skin has none: drawn in
// code so the program needs no picture file to show it. Only the windows show it, so it
// lives with them.
//   const ProgramIconPixels& icon = ProgramIcon();  // icon.size x icon.size, RGBA

#include <cstdint>
#include <vector>

struct ProgramIconPixels {
  int size = 0;                     // width and height
  std::vector<std::uint8_t> rgba;   // rows top to bottom, 4 bytes a pixel
};

const ProgramIconPixels& ProgramIcon();
