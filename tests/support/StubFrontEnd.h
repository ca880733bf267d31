// SPDX-License-Identifier: MIT
#pragma once
// A front end without a screen for in-process tests and benchmarks: no windows, no
// images, no input; work for the window thread runs at once on the caller's thread.
// A test front end derives from it and overrides only what its test looks at.
//   class CountingFront : public testsupport::StubFrontEnd { ... ShowMessageBox ... };

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/PropertySheet.h"

namespace testsupport {

class StubFrontEnd : public ui::FrontEnd {
 public:
  explicit StubFrontEnd(ui::Size screen = {1024, 768}) : m_screen(screen) {}

  const char* Name() const override { return "stub"; }
  int RunModal(ui::Dialog&) override { return ui::IDCANCEL; }
  bool CreateModeless(ui::Dialog&) override { return false; }
  void DestroyModeless(ui::Dialog&) override {}
  int RunPropertySheet(ui::PropertySheet&) override { return ui::IDCANCEL; }
  ui::Answer ShowMessageBox(const std::string&, const std::string&, ui::Buttons, ui::Icon, ui::Dialog*) override {
    return ui::Answer::Ok;
  }
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest&) override { return std::nullopt; }
  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest&) override { return std::nullopt; }
  void DispatchPending() override {}
  bool TakeEscapeReleased() override { return false; }
  void RunOnWindowThread(const std::function<void()>& fn) override { fn(); }
  bool IsWindowThread() const override { return true; }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string&, ui::Size) override { return nullptr; }
  std::unique_ptr<ui::Image> LoadIcon(const std::string&) override { return nullptr; }
  ui::Size ScreenSize() override { return m_screen; }
  bool WebViewAvailable() override { return false; }

 protected:
  // What a front end does to open a window that nobody sees: its controls exist and
  // its OnInitDialog runs, so the dialog's code works on them as on a shown one.
  static void OpenUnseen(ui::Dialog& dlg) {
    dlg.BuildControls();
    dlg.SetLive(true);
    dlg.OnInitDialog();
  }

 private:
  ui::Size m_screen;
};

}  // namespace testsupport
