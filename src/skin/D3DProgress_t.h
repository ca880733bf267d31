// SPDX-License-Identifier: MIT
#pragma once
// The small progress popup (template 140) shown while patches are finished and files
// are checked. Modeless; its caption is the status line.
//   D3DProgress_t p; p.Create(); p.Start(count); p.SetCaption("Checking x"); p.StepIt(); p.Finish();

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class D3DProgress_t : public ui::Dialog {
 public:
  D3DProgress_t();
  ~D3DProgress_t() override;

  // Shows the window, sets the bar's range to 0..count, position 0, step 1, and paints
  // it at once: the work that follows may keep the window thread busy for long.
  void Start(int count);
  // Each change is painted before the call returns, at most every 30 ms or so.
  void SetCaption(const std::string& text);
  void StepIt();
  // For a long wait between steps (files being hashed): lets the window thread paint
  // and run its timers, at most every 30 ms or so, so the popup never looks hung.
  void KeepPainting();
  // Hides and destroys the window.
  void Finish();

  bool OnInitDialog() override;
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override;

 private:
  std::uint64_t m_lastPump = 0;
};
