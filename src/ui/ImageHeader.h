// SPDX-License-Identifier: MIT
#pragma once
// The pixel sizes an image file claims, read from its headers without decoding it: the
// skin's files come from the installation, and a header that claims 30000 x 30000 pixels
// would make the toolkit allocate gigabytes before it fails.
//   if (std::optional<ImageClaim> c = ui::ReadImageClaim(path, ui::ImageKind::Bitmap); c && !c->Allowed()) ...

#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

// Far beyond any screen the launcher's windows are drawn on.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 8192LL * 4608;

enum class ImageKind { Bitmap, Icon };

struct ImageClaim {
  // A bitmap's size; for an icon, the size of each image it holds (the directory's and
  // each image's own header, which may disagree).
  std::vector<Size> sizes;
  bool Allowed() const;
  // The first size beyond the bounds (the first size when all are within them).
  Size Largest() const;
};

// Nothing when the file cannot be read or is not a BMP (or an ICO) file; an icon file
// beyond 16 MiB or 64 images is none either.
std::optional<ImageClaim> ReadImageClaim(const std::string& path, ImageKind kind);

}  // namespace ui
