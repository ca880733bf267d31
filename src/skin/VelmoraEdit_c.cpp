// SPDX-License-Identifier: MIT
#include "skin/VelmoraEdit_c.h"

#include "skin/Skin_c.h"

VelmoraEdit_c::~VelmoraEdit_c() { Detach(); }

void VelmoraEdit_c::Attach(ui::Dialog& dlg, int id) {
  Detach();
  m_dlg = &dlg;
  m_id = id;
  dlg.AttachControl(id, this);
}

void VelmoraEdit_c::Detach() {
  if (m_dlg && m_dlg->AttachedControl(m_id) == this) m_dlg->AttachControl(m_id, nullptr);
  m_dlg = nullptr;
}

bool VelmoraEdit_c::EraseBackground(ui::Painter& p, const ui::Rect& client) {
  Skin_c& skin = Skin_c::Instance();
  // Reported as erased even while reloading, so the default erase does not flash.
  if (skin.IsReloading()) return true;
  const ui::Image* bg = skin.Background(client);
  if (bg && p.HasRasterCaps()) p.CopyImage(*bg, 0, 0, {0, 0, client.Width(), client.Height()});
  return true;
}
