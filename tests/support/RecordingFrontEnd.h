// SPDX-License-Identifier: MIT
#pragma once
// A front end for in-process tests: records every message box and answers from a queue.

#include <deque>
#include <string>
#include <vector>

#include "support/StubFrontEnd.h"

namespace apptest {

// Registers itself as the process's front end on construction and clears that registration on
// destruction. A test fills the answer queues beforehand and reads the recorded calls afterwards,
// while dialogs run their set-up code without a window.
struct ShownMessage {
  std::string text, caption;
  ui::Buttons buttons;
  ui::Icon icon;
};

class RecordingFrontEnd : public testsupport::StubFrontEnd {
 public:
  RecordingFrontEnd() { ui::SetFrontEnd(this); }
  ~RecordingFrontEnd() override { ui::SetFrontEnd(nullptr); }

  std::vector<ShownMessage> messages;
  std::deque<ui::Answer> answers;  // empty: Ok
  std::vector<int> modalTemplates;
  std::deque<int> modalResults;    // empty: IDCANCEL

  const char* Name() const override { return "recording"; }
  int RunModal(ui::Dialog& dlg) override {
    modalTemplates.push_back(dlg.TemplateId());
    OpenUnseen(dlg);
    dlg.SetLive(false);
    // The result is taken after OnInitDialog has run, so a dialog that opens a second one from
    // there gets the later entry: with 1, 2 queued the inner returns 1 and the outer 2, though the
    // outer's template id is recorded first.
    int r = modalResults.empty() ? ui::IDCANCEL : modalResults.front();
    if (!modalResults.empty()) modalResults.pop_front();
    return r;
  }
  bool CreateModeless(ui::Dialog& dlg) override {
    OpenUnseen(dlg);
    return true;
  }
  void DestroyModeless(ui::Dialog& dlg) override { dlg.SetLive(false); }
  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            ui::Dialog*) override {
    messages.push_back({text, caption, buttons, icon});
    if (answers.empty()) return ui::Answer::Ok;
    ui::Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace apptest
