// SPDX-License-Identifier: MIT
#pragma once
// The launcher's skin: background picture, texture and button icon from one folder.
// Images load on first request and are replaced when the display mode changes.
//   Skin_c::Instance().SetSkinFolder(LauncherDataFolder() + "skins");
//   if (const ui::Image* bg = Skin_c::Instance().Background(client)) p.CopyImage(*bg, 0, 0, client);

#include <memory>
#include <string>

#include "ui/Dialog.h"
#include "ui/Geometry.h"
#include "ui/Painter.h"

class Skin_c {
 public:
  static Skin_c& Instance();
  // Deletes the instance (application exit; tests).
  static void DeleteInstance();
  virtual ~Skin_c();

  // Builds the three paths and checks that the files can be read. When one cannot,
  // shows the reinstall message, asks the main window (if any) to close and returns
  // false; start-up must then end without a window (FilesMissing() stays true).
  bool SetSkinFolder(const std::string& folder);
  bool FilesMissing() const { return m_filesMissing; }

  // Loaded at r's size the first time (natural size for an empty r); afterwards the
  // loaded picture whatever r is. nullptr when the file cannot be loaded.
  const ui::Image* Background(const ui::Rect& r);
  const ui::Image* Texture();
  const ui::Image* Icon();
  // The pattern the static controls are painted with: made from Background(r) once.
  const ui::Image* BackgroundBrush(const ui::Rect& r);

  // A skinned window's OnPaint: the background over the client area. False while
  // reloading or without a picture, so the window is erased the default way.
  bool PaintBackground(ui::Painter& p, const ui::Rect& client);
  // A skinned window's colours for a control that shows the background through:
  // transparent, over BackgroundBrush(brushRect).
  ui::CtlColor ShowBackgroundThrough(const ui::Rect& brushRect);

  void ReloadForDisplayChange();
  bool IsReloading() const { return m_reloading; }

  // For tests and diagnostics.
  bool BackgroundLoaded() const { return m_background != nullptr; }
  bool TextureLoaded() const { return m_texture != nullptr; }
  bool IconLoaded() const { return m_icon != nullptr; }
  const ui::Rect& SizingRect() const { return m_sizing; }
  const std::string& BackgroundPath() const { return m_bgPath; }
  const std::string& TexturePath() const { return m_texturePath; }
  const std::string& IconPath() const { return m_iconPath; }

 private:
  Skin_c() = default;
  void LoadBackground();

  std::unique_ptr<ui::Image> m_background;
  std::unique_ptr<ui::Image> m_texture;
  std::unique_ptr<ui::Image> m_icon;
  ui::Rect m_sizing;
  // The brush is the background used as a pattern: it points at m_background and is
  // dropped whenever the background is replaced.
  const ui::Image* m_brush = nullptr;
  std::string m_bgPath, m_texturePath, m_iconPath;
  bool m_reloading = false;
  bool m_bgTried = false, m_textureTried = false, m_iconTried = false;
  bool m_filesMissing = false;
};
