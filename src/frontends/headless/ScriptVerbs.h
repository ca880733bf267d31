// SPDX-License-Identifier: MIT
#pragma once
// The script's words for a running modal window: the verbs a driven window carries out as
// the player would (set, select, check, click, tab, key, close, wait, wait-enabled,
// dump), the result word for any other window, and the end of the run on a line that
// fits nothing.

#include <atomic>
#include <string>

#include "ui/Dialog.h"
#include "frontends/headless/ModalPump.h"
#include "frontends/headless/ScriptReader.h"

namespace headless {

// What the verbs ask of the front end.
class VerbHost {
 public:
  virtual void RecordEvent(const std::string& json) = 0;
  // Shows a sheet's page, opening it the first time.
  virtual void ActivatePage(Frame& f, int index) = 0;

 protected:
  ~VerbHost() = default;
};

class ScriptVerbs : public FrameInput {
 public:
  ScriptVerbs(ScriptReader& script, ModalPump& pump, VerbHost& host) : m_script(script), m_pump(pump), m_host(host) {}

  bool TakeVerb(Frame& f) override;
  bool ApplyResultWord(Frame& f) override;

  // Moves the focus as the player does: an edit or combo box that loses it is told.
  void MoveFocus(ui::Dialog& dlg, int id);
  // True once for each Escape the script pressed while the window's logic waited.
  bool TakeEscapeReleased() { return m_escape.exchange(false); }

  // Ends the run with status 2. event: the transcript object of what the line was given
  // to, without its closing brace; it is written with the error first.
  [[noreturn]] void Fail(const ScriptLine& line, const std::string& why, const std::string& event);

 private:
  ui::ControlState& Target(Frame& f, const ScriptLine& line, const std::string& idText, int& id);
  void KeyVerb(Frame& f, bool enter);
  void CloseVerb(Frame& f);
  void SheetOk(Frame& f);
  void SheetCancel(Frame& f);

  ScriptReader& m_script;
  ModalPump& m_pump;
  VerbHost& m_host;
  std::atomic<bool> m_escape{false};
};

}  // namespace headless
