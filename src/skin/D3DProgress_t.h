#pragma once
// The small progress popup (template 140) shown while patches are finished and files
// are checked. Modeless; its caption is the status line.
//   D3DProgress_t p; p.Create(); p.Start(count); p.SetCaption("Checking x"); p.StepIt(); p.Finish();

#include <string>

#include "ui/Dialog.h"

class D3DProgress_t : public ui::Dialog {
 public:
  D3DProgress_t();
  ~D3DProgress_t() override;

  // Shows the window, sets the bar's range to 0..count, position 0, step 1, redraws.
  void Start(int count);
  void SetCaption(const std::string& text);
  void StepIt();
  // Hides and destroys the window.
  void Finish();

  bool OnInitDialog() override;
  bool OnPaint(ui::Painter& p, const ui::Rect& client) override;
};
