// SPDX-License-Identifier: MIT
#include "skin/Skin_c.h"

#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/ImageHeader.h"
#include "ui/MessageBox.h"

namespace {
// Keeps one process-wide skin whose background, texture and icon come from a single folder and are
// lent to painters as raw pointers that the skin still owns. SetSkinFolder has to come before the
// first draw, since the getters load nothing while the paths are empty. Each getter tries its file
// once and remembers the attempt, so later paints neither reread nor log a bad file. Loads pass
// through LoadChecked, which turns down oversized pictures before they are decoded.
// ReloadForDisplayChange replaces the loaded images, so a pointer taken earlier must not be kept
// across it.
std::unique_ptr<Skin_c>& Slot() {
  static std::unique_ptr<Skin_c> instance;
  return instance;
}

// The headers are read first: the toolkit allocates whatever size a header claims.
std::unique_ptr<ui::Image> LoadChecked(const std::string& path, ui::ImageKind kind, ui::Size scaleTo) {
  const bool bitmap = kind == ui::ImageKind::Bitmap;
  const std::optional<ui::ImageClaim> claim = ui::ReadImageClaim(path, kind);
  if (!claim) {
    LogError("Skin image '" + path + "' is not " + (bitmap ? "a BMP" : "an ICO") + " file; it is not shown");
    return nullptr;
  }
  if (!claim->Allowed()) {
    const ui::Size s = claim->Largest();
    LogError(platform::Format("Skin image '%s' claims %d x %d pixels, more than %d a side or %lld in all; it is not shown",
                              path.c_str(), s.cx, s.cy, ui::kMaxImageSide, ui::kMaxImagePixels));
    return nullptr;
  }
  // scaleTo reaches bitmaps only; an icon is loaded without it.
  std::unique_ptr<ui::Image> image = bitmap ? ui::Front().LoadBitmap(path, scaleTo) : ui::Front().LoadIcon(path);
  if (!image) LogError("Skin image '" + path + "' could not be loaded; it is not shown");
  return image;
}
}  // namespace

Skin_c& Skin_c::Instance() {
  auto& slot = Slot();
  // After DeleteInstance the next call makes a new skin with empty paths, which needs
  // SetSkinFolder again.
  if (!slot) slot.reset(new Skin_c());
  return *slot;
}

void Skin_c::DeleteInstance() { Slot().reset(); }

Skin_c::~Skin_c() = default;

bool Skin_c::SetSkinFolder(const std::string& folder) {
  m_bgPath = folder + platform::NativePath("\\bg.bmp");
  m_texturePath = folder + platform::NativePath("\\prg.bmp");
  m_iconPath = folder + platform::NativePath("\\btn.ico");
  m_sizing = {};
  // An image that failed under an earlier folder gets another try.
  m_bgTried = m_textureTried = m_iconTried = false;

  auto& fs = platform::Fs();
  m_filesMissing = !fs.OpenForRead(m_bgPath) || !fs.OpenForRead(m_texturePath) || !fs.OpenForRead(m_iconPath);
  if (!m_filesMissing) {
    // The task bar and the window list show the skin's icon for every launcher window.
    if (ui::HasFrontEnd()) ui::Front().SetWindowIcon(m_iconPath);
    return true;
  }

  ui::AppMessageBox("One or more skin-files are missing from \"" + folder + "\".\nPlease reinstall Velmora Online.",
                    ui::Buttons::Ok, ui::Icon::None);
  // At start-up there is no main window yet; the caller sees false and ends.
  if (ui::Dialog* main = ui::GetMainWindow(); main && main->IsWindow()) main->PostClose();
  return false;
}

// m_bgTried is set only after the early return, so a call made before the paths or the front end
// exist does not use up the one try.
void Skin_c::LoadBackground() {
  m_background.reset();
  if (m_bgPath.empty() || !ui::HasFrontEnd()) return;
  ui::Size size{m_sizing.Width(), m_sizing.Height()};
  if (m_sizing.IsEmpty()) size = {0, 0};
  m_bgTried = true;
  m_background = LoadChecked(m_bgPath, ui::ImageKind::Bitmap, size);
}

// Only the first request sets the size: asked with 800 x 600 and later with 400 x 300, it returns
// the same 800 x 600 picture both times.
const ui::Image* Skin_c::Background(const ui::Rect& r) {
  // An image that failed is not tried at every paint: once is logged, and enough.
  if (!m_background && !m_bgTried) {
    m_sizing = r;
    LoadBackground();
  }
  return m_background.get();
}

const ui::Image* Skin_c::Texture() {
  if (!m_texture && !m_textureTried && !m_texturePath.empty() && ui::HasFrontEnd()) {
    m_textureTried = true;
    m_texture = LoadChecked(m_texturePath, ui::ImageKind::Bitmap, {0, 0});
  }
  return m_texture.get();
}

const ui::Image* Skin_c::Icon() {
  if (!m_icon && !m_iconTried && !m_iconPath.empty() && ui::HasFrontEnd()) {
    m_iconTried = true;
    m_icon = LoadChecked(m_iconPath, ui::ImageKind::Icon, {0, 0});
  }
  return m_icon.get();
}

const ui::Image* Skin_c::BackgroundBrush(const ui::Rect& r) {
  if (!m_brush) m_brush = Background(r);
  return m_brush;
}

bool Skin_c::PaintBackground(ui::Painter& p, const ui::Rect& client) {
  if (IsReloading()) return false;
  const ui::Image* bg = Background(client);
  if (!bg) return false;
  p.CopyImage(*bg, 0, 0, client);
  return true;
}

ui::CtlColor Skin_c::ShowBackgroundThrough(const ui::Rect& brushRect) {
  ui::CtlColor c;
  c.handled = true;
  c.transparent = true;
  c.brush = BackgroundBrush(brushRect);
  return c;
}

// Replaces only images that are loaded: one not yet asked for stays unloaded, and one that failed
// is not tried again. The flag is up throughout, so PaintBackground returns false instead of
// drawing from a half-replaced set.
void Skin_c::ReloadForDisplayChange() {
  m_reloading = true;
  // The new background takes the main window's current client size; without a main window the
  // previous size stays.
  if (ui::Dialog* main = ui::GetMainWindow()) m_sizing = main->GetClientRect();
  // Drop the brush first: it refers to the background about to be replaced.
  m_brush = nullptr;
  if (m_background) LoadBackground();
  if (m_icon) {
    m_icon.reset();
    if (ui::HasFrontEnd()) m_icon = LoadChecked(m_iconPath, ui::ImageKind::Icon, {0, 0});
  }
  if (m_texture) {
    m_texture.reset();
    if (ui::HasFrontEnd()) m_texture = LoadChecked(m_texturePath, ui::ImageKind::Bitmap, {0, 0});
  }
  m_reloading = false;
}
