// SPDX-License-Identifier: MIT
#include "skin/VelmoraButton_t.h"

#include <algorithm>

#include "skin/Skin_c.h"

VelmoraButton_t::~VelmoraButton_t() { Detach(); }

void VelmoraButton_t::Attach(ui::Dialog& dlg, int id) {
  Detach();
  m_dlg = &dlg;
  m_id = id;
  dlg.AttachControl(id, this);
}

void VelmoraButton_t::Detach() {
  if (m_dlg && m_dlg->AttachedControl(m_id) == this) m_dlg->AttachControl(m_id, nullptr);
  m_dlg = nullptr;
}

void VelmoraButton_t::SetPressed(bool pressed) {
  if (pressed == m_pressed) return;
  m_pressed = pressed;
  if (m_dlg) m_dlg->InvalidateItem(m_id);
}

void VelmoraButton_t::Mouse(ui::MouseEvent e, int x, int y, const ui::Rect& client) {
  switch (e) {
    case ui::MouseEvent::LeftDown:
    case ui::MouseEvent::MoveWithLeftHeld:
      SetPressed(client.Contains(x, y));
      break;
    case ui::MouseEvent::LeftUp:
      SetPressed(false);
      break;
  }
}

ui::Rect VelmoraButton_t::LabelRect(const ui::Rect& face) {
  // Inside the focus frame (2 px in, 1 px wide): a label as wide as the face would run
  // under the frame's dots and the face's edge. A label wider than this is drawn smaller.
  return {face.left + 3, face.top, std::max(face.left + 3, face.right - 3), face.bottom};
}

void VelmoraButton_t::DrawItem(ui::Painter& p, const ui::DrawItemInfo& info) {
  Skin_c& skin = Skin_c::Instance();
  if (skin.IsReloading()) return;

  ui::Rect face = p.DrawButtonFrame(info.rect, m_pressed);
  if (const ui::Image* texture = skin.Texture()) p.CopyImage(*texture, 0, 0, face);

  const ui::Colour text = info.disabled ? ui::Rgb(128, 128, 128) : ui::Rgb(0, 0, 0);
  p.DrawCentredText(m_dlg ? m_dlg->GetItemText(m_id) : std::string(), LabelRect(face), text);

  if (info.drawFocus && info.focused) {
    ui::Rect focus{face.left + 2, face.top + 2, face.right - 2, face.bottom - 2};
    p.DrawHatchedFrame(focus);
  }
}
