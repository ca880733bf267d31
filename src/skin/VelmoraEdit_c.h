// SPDX-License-Identifier: MIT
#pragma once
// The skinned text view: a read-only multi-line edit that shows the skin background
// behind its text and repaints all of it after every scroll.
//   VelmoraEdit_c m_view;  ...  m_view.Attach(*this, 1023);

#include "ui/Dialog.h"

class VelmoraEdit_c : public ui::ControlHandler {
 public:
  VelmoraEdit_c() = default;
  ~VelmoraEdit_c() override;
  void Attach(ui::Dialog& dlg, int id);
  void Detach();

  bool EraseBackground(ui::Painter& p, const ui::Rect& client) override;
  // The text moved over a fixed picture: everything behind it must be repainted.
  bool RedrawAfterScroll() override { return true; }

 private:
  ui::Dialog* m_dlg = nullptr;
  int m_id = -1;
};
