// SPDX-License-Identifier: MIT
#pragma once
// The skinned push button: an owner-drawn button whose face is the skin texture.
//   VelmoraButton_t m_login;  ...  m_login.Attach(*this, ui::IDOK);   // in OnInitDialog

#include "ui/Dialog.h"

class VelmoraButton_t : public ui::ControlHandler {
 public:
  VelmoraButton_t() = default;
  ~VelmoraButton_t() override;
  // Binds the handler to an existing owner-drawn button of dlg.
  void Attach(ui::Dialog& dlg, int id);
  void Detach();
  bool IsPressed() const { return m_pressed; }
  int Id() const { return m_id; }

  void DrawItem(ui::Painter& p, const ui::DrawItemInfo& info) override;
  // Where the label goes on a face: clear of the focus frame and the face's edge.
  static ui::Rect LabelRect(const ui::Rect& face);
  void Mouse(ui::MouseEvent e, int x, int y, const ui::Rect& client) override;

 private:
  void SetPressed(bool pressed);

  ui::Dialog* m_dlg = nullptr;
  int m_id = -1;
  // Our own pressed flag, not the draw-item state: it follows the pointer while the
  // left button is held, so dragging out of the button raises it.
  bool m_pressed = false;
};
