// SPDX-License-Identifier: MIT
#pragma once
// The support tool's front end: it never shows a window. A message box that the
// launcher's code would show is kept as a note for the report and answered with the
// box's default; a window does not open.
//   support::QuietFrontEnd front; ui::SetFrontEnd(&front);
//   ...; for (auto& text : front.TakeMessages()) detail += text;

#include <mutex>
#include <string>
#include <vector>

#include "ui/FrontEnd.h"

namespace support {

class QuietFrontEnd : public ui::FrontEnd {
 public:
  const char* Name() const override { return "support"; }
  int RunModal(ui::Dialog&) override;
  bool CreateModeless(ui::Dialog&) override { return false; }
  void DestroyModeless(ui::Dialog&) override {}
  int RunPropertySheet(ui::PropertySheet&) override;
  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            ui::Dialog* owner) override;
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest&) override { return std::nullopt; }
  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest&) override { return std::nullopt; }
  void DispatchPending() override {}
  bool TakeEscapeReleased() override { return false; }
  void RunOnWindowThread(const std::function<void()>& fn) override { fn(); }
  bool IsWindowThread() const override { return true; }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string&, ui::Size) override { return nullptr; }
  std::unique_ptr<ui::Image> LoadIcon(const std::string&) override { return nullptr; }
  ui::Size ScreenSize() override { return {1024, 768}; }
  bool WebViewAvailable() override { return false; }

  // The texts of the boxes since the last call.
  std::vector<std::string> TakeMessages();

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_messages;
};

}  // namespace support
