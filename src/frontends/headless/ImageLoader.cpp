// SPDX-License-Identifier: MIT
#include "frontends/headless/ImageLoader.h"

#include "ui/ImageHeader.h"

namespace headless {

namespace {

// Holds only a size, which is all that layout asks of an image here.
class SizedImage : public ui::Image {
 public:
  explicit SizedImage(ui::Size s) : m_size(s) {}
  ui::Size GetSize() const override { return m_size; }

 private:
  ui::Size m_size;
};

}  // namespace

std::unique_ptr<ui::Image> LoadBitmapSize(const std::string& path, ui::Size scaleTo) {
  const std::optional<ui::ImageClaim> claim = ui::ReadImageClaim(path, ui::ImageKind::Bitmap);
  // The header is read even when scaleTo is given, so an unusable file yields nullptr whatever
  // size was requested.
  if (!claim || !claim->Allowed()) return nullptr;
  const ui::Size natural = claim->sizes.front();
  if (natural.cx <= 0 || natural.cy <= 0) return nullptr;
  // Both sides must be positive: {0, 48} is ignored and the bitmap keeps its natural size.
  if (scaleTo.cx > 0 && scaleTo.cy > 0) return std::make_unique<SizedImage>(scaleTo);
  return std::make_unique<SizedImage>(natural);
}

std::unique_ptr<ui::Image> LoadIconSize(const std::string& path) {
  const std::optional<ui::ImageClaim> claim = ui::ReadImageClaim(path, ui::ImageKind::Icon);
  // Allowed() must pass before the first size is taken.
  if (!claim || !claim->Allowed()) return nullptr;
  // The first image of the icon, as its directory gives it.
  return std::make_unique<SizedImage>(claim->sizes.front());
}

}  // namespace headless
