// SPDX-License-Identifier: MIT
#pragma once
// Images without pixels: nothing is drawn headless, but the skin lays itself out by the
// sizes of its images, so those come from the file headers.

#include <memory>
#include <string>

#include "ui/Geometry.h"
#include "ui/Painter.h"

namespace headless {

// A BMP file's size, or scaleTo when it has both sides; nullptr for a file that is no bitmap.
std::unique_ptr<ui::Image> LoadBitmapSize(const std::string& path, ui::Size scaleTo);
// The size of an ICO file's first image; nullptr for a file that is no icon.
std::unique_ptr<ui::Image> LoadIconSize(const std::string& path);

}  // namespace headless
