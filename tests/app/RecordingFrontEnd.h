/*
 * Stands in for the window system, so that dialogs and message boxes run without a display or a
 * user. Constructing the object makes it the process's front end and destroying it leaves none, so
 * use one at a time. Message boxes and modal dialogs are noted as they come up and take their
 * results from queues that the test fills beforehand, with a fixed default once a queue is empty.
 * File and font choosers act as if cancelled.
 */
#pragma once
// A front end for in-process tests: records every message box and answers from a queue.

#include <deque>
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/PropertySheet.h"

namespace apptest {

struct ShownMessage {
  std::string text, caption;
  ui::Buttons buttons;
  ui::Icon icon;
};

class RecordingFrontEnd : public ui::FrontEnd {
 public:
  RecordingFrontEnd() { ui::SetFrontEnd(this); }
  ~RecordingFrontEnd() override { ui::SetFrontEnd(nullptr); }

  std::vector<ShownMessage> messages;
  std::deque<ui::Answer> answers;  // empty: Ok
  std::vector<int> modalTemplates;
  std::deque<int> modalResults;    // empty: IDCANCEL

  const char* Name() const override { return "recording"; }
  // Takes the dialog through its set-up and ends it at once with the next queued result. Controls
  // are built before OnInitDialog, which may then use them. No input is simulated, so a test that
  // needs a button's handler has to call it itself.
  int RunModal(ui::Dialog& dlg) override {
    modalTemplates.push_back(dlg.TemplateId());
    dlg.BuildControls();
    dlg.SetLive(true);
    dlg.OnInitDialog();
    dlg.SetLive(false);
    int r = modalResults.empty() ? ui::IDCANCEL : modalResults.front();
    if (!modalResults.empty()) modalResults.pop_front();
    return r;
  }
  bool CreateModeless(ui::Dialog& dlg) override {
    dlg.BuildControls();
    dlg.SetLive(true);
    dlg.OnInitDialog();
    return true;
  }
  void DestroyModeless(ui::Dialog& dlg) override { dlg.SetLive(false); }
  int RunPropertySheet(ui::PropertySheet&) override { return ui::IDCANCEL; }
  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            ui::Dialog*) override {
    messages.push_back({text, caption, buttons, icon});
    if (answers.empty()) return ui::Answer::Ok;
    ui::Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest&) override { return std::nullopt; }
  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest&) override { return std::nullopt; }
  void DispatchPending() override {}
  bool TakeEscapeReleased() override { return false; }
  // Runs fn directly, before returning, which fits IsWindowThread answering true on whatever
  // thread asks.
  void RunOnWindowThread(const std::function<void()>& fn) override { fn(); }
  bool IsWindowThread() const override { return true; }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string&, ui::Size) override { return nullptr; }
  std::unique_ptr<ui::Image> LoadIcon(const std::string&) override { return nullptr; }
  ui::Size ScreenSize() override { return {1024, 768}; }
  bool WebViewAvailable() override { return false; }
};

}  // namespace apptest
