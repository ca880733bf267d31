// SPDX-License-Identifier: MIT
#include "frontends/headless/ScriptVerbs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "ui/MessageBox.h"
#include "frontends/headless/Transcript.h"

namespace headless {

namespace {

using ui::ControlKind;
using ui::ControlState;
using ui::Dialog;

// A verb aimed at a control the player could not use is taken from the script and does nothing; it
// is no script error.
bool Usable(const ControlState& c) { return c.visible && c.enabled; }

// The `dump` line: every control of the window, a password as one `*` a character.
std::string StateLine(const Dialog& dlg) {
  std::string s = "{\"event\":\"state\",\"template\":" + std::to_string(dlg.TemplateId()) +
                  ",\"title\":" + Quote(dlg.GetWindowText()) + ",\"controls\":{";
  bool first = true;
  std::vector<int> seen;
  for (const ControlState& c : dlg.Controls()) {
    // Ids are the keys of the JSON object, so of several controls that share an id only the first
    // is written. Negative ids are left out.
    if (c.destroyed || c.id < 0 || std::find(seen.begin(), seen.end(), c.id) != seen.end()) continue;
    seen.push_back(c.id);
    const std::string text = (c.style & ui::style::Password) ? std::string(c.text.size(), '*') : c.text;
    s += (first ? "\"" : ",\"") + std::to_string(c.id) + "\":{\"text\":" + Quote(text) +
         ",\"visible\":" + (c.visible ? "true" : "false") + ",\"enabled\":" + (c.enabled ? "true" : "false");
    first = false;
    if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::ListBox) {
      s += ",\"items\":[";
      for (size_t i = 0; i < c.items.size(); ++i) s += (i ? "," : "") + Quote(c.items[i]);
      s += "],\"selected\":" + std::to_string(c.selected);
    } else if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
      s += ",\"checked\":" + std::to_string(c.checked);
    } else if (c.kind == ControlKind::ProgressBar) {
      s += ",\"position\":" + std::to_string(c.pos);
    }
    s += "}";
  }
  return s + "}}";
}

}  // namespace

// Callers rely on this not returning: Target dereferences its pointer right after the check.
// std::_Exit runs no destructors and need not flush streams, hence the explicit flush of standard
// error.
void ScriptVerbs::Fail(const ScriptLine& line, const std::string& why, const std::string& event) {
  const std::string error = "script line " + std::to_string(line.number) + " \"" + line.text + "\": " + why;
  m_host.RecordEvent(event + ",\"error\":" + Quote(error) + "}");
  std::fprintf(stderr, "headless: %s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// Gives both the number, through id, and the model's own control. A bad number or an unknown id
// ends the run, so the caller gets a control that exists.
ControlState& ScriptVerbs::Target(Frame& f, const ScriptLine& line, const std::string& idText, int& id) {
  if (!ParseInt(idText, id)) Fail(line, "not a control id", FrameEvent(f));
  ControlState* c = f.dlg ? f.dlg->FindControl(id) : nullptr;
  if (!c) Fail(line, "the window has no control " + idText, FrameEvent(f));
  return *c;
}

void ScriptVerbs::MoveFocus(Dialog& dlg, int id) {
  // Read before the focus moves, as afterwards the old control can no longer be asked for. The
  // loser is told last, so its handler already sees the new focus.
  const int old = dlg.GetFocusItem();
  dlg.SetFocusFromFrontEnd(id);
  if (old == id) return;
  const ControlState* c = dlg.FindControl(old);
  if (!c) return;
  if (c->kind == ControlKind::Edit) {
    // Goes through Call so that a wait inside the handler is recognised by InWait.
    m_pump.Call([&] { dlg.HandleCommand(old, ui::EN_KILLFOCUS); });
  } else if (c->kind == ControlKind::ComboBox) {
    m_pump.Call([&] { dlg.HandleCommand(old, ui::CBN_KILLFOCUS); });
  }
}

bool ScriptVerbs::ApplyResultWord(Frame& f) {
  ScriptLine line;
  // Stands when the script has run out: the window is cancelled and the false result tells the
  // caller that no line was used.
  std::string word = "cancel";
  const bool fromScript = m_script.Next(line);
  if (fromScript) {
    word = line.text;
    if (ui::ResultFromWord(word) < 0) Fail(line, "not a result word for a window", FrameEvent(f));
  }
  const int r = ui::ResultFromWord(word);
  if (f.sheet) {
    if (r == ui::IDOK) {
      // The active page may refuse, and then the frame does not end although the word is used up
      // and true is returned.
      SheetOk(f);
    } else if (r == ui::IDCANCEL) {
      SheetCancel(f);
    } else {
      // Any result other than OK and Cancel ends the sheet directly, without calling ApplyOk or
      // ApplyCancel.
      f.ended = true;
      f.result = r;
    }
    return fromScript;
  }
  // OK and Cancel run the dialog's own handlers, which may do more than end it; other results go
  // straight to EndDialog.
  m_pump.Call([&] {
    if (r == ui::IDOK) {
      f.dlg->OnOK();
    } else if (r == ui::IDCANCEL) {
      f.dlg->OnCancel();
    } else {
      f.dlg->EndDialog(r);
    }
  });
  return fromScript;
}

bool ScriptVerbs::TakeVerb(Frame& f) {
  ScriptLine line;
  if (!m_script.Next(line)) {
    // No line left: the player closes the window, and again a second later if it stays.
    if (f.closeSent && Clock::now() - f.closeSentAt < std::chrono::milliseconds(1000)) return false;
    // A second has passed since the last close. With no timer and nothing posted, nothing is left
    // that could still end the window, so the run stops with status 3 rather than hang. Otherwise
    // the close is sent again and the second starts anew.
    if (f.closeSent && !m_pump.HasTimers() && m_pump.NothingPosted()) {
      std::fprintf(stderr, "headless: window %d did not close when it was closed\n", f.dlg ? f.dlg->TemplateId() : 0);
      std::_Exit(3);
    }
    // Set before CloseVerb, because the close handler may pump and come back here; the nested call
    // then finds the close already sent.
    f.closeSent = true;
    f.closeSentAt = Clock::now();
    CloseVerb(f);
    return true;
  }
  // Words are split at any run of blanks, which suits ids and numbers. The text of `set` must keep
  // its blanks and is taken from the raw line instead.
  std::istringstream in(line.text);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string w; in >> w;) args.push_back(w);
  Dialog& dlg = *f.dlg;

  if (verb == "set" && !args.empty()) {
    int id = 0;
    ControlState& c = Target(f, line, args[0], id);
    // A drop-down list only offers its entries, so it is changed with `select`, not `set`.
    const bool editable = c.kind == ControlKind::Edit ||
                          (c.kind == ControlKind::ComboBox && !(c.style & ui::style::DropDownList));
    if (!editable) Fail(line, "control " + args[0] + " takes no typed text", FrameEvent(f));
    // The kind of control was checked first: a wrong kind ends the run even when the control is
    // disabled, while a disabled or read-only one merely ignores the typing.
    if (!Usable(c) || (c.style & ui::style::ReadOnly)) return true;
    std::string text = line.After(2);
    // Letters are dropped before the length is cut, as a numeric field would never have taken
    // them. With a limit of 3, "1a2b34" becomes "1234" and then "123".
    if (c.style & ui::style::Number)
      text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return !std::isdigit(static_cast<unsigned char>(ch)); }),
                 text.end());
    if (c.limitText > 0 && static_cast<int>(text.size()) > c.limitText) text.resize(c.limitText);
    // The order is the player's: the focus arrives, the text changes, then the window is told, so
    // its handler reads the new text from the model.
    MoveFocus(dlg, id);
    dlg.SetTextFromUser(id, text);
    const int note = c.kind == ControlKind::Edit ? ui::EN_CHANGE : ui::CBN_EDITCHANGE;
    m_pump.Call([&] { dlg.HandleCommand(id, note); });
  } else if (verb == "select" && args.size() == 2) {
    int id = 0, index = 0;
    ControlState& c = Target(f, line, args[0], id);
    if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::ListBox)
      Fail(line, "control " + args[0] + " is not a combo or list box", FrameEvent(f));
    // Entries count from 0, so a list of three takes 0 to 2. The range is checked before Usable,
    // so a bad index ends the run on a disabled control too.
    if (!ParseInt(args[1], index) || index < 0 || index >= static_cast<int>(c.items.size()))
      Fail(line, "no entry " + args[1] + " in control " + args[0], FrameEvent(f));
    if (!Usable(c)) return true;
    MoveFocus(dlg, id);
    dlg.SetSelectionFromUser(id, index);
    m_pump.Call([&] { dlg.HandleCommand(id, ui::CBN_SELCHANGE); });
  } else if (verb == "check" && args.size() == 2) {
    int id = 0;
    ControlState& c = Target(f, line, args[0], id);
    if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton)
      Fail(line, "control " + args[0] + " is not a check box", FrameEvent(f));
    if (args[1] != "0" && args[1] != "1") Fail(line, "check takes 0 or 1", FrameEvent(f));
    const int want = args[1] == "1" ? 1 : 0;
    // Asking for the state the control already has sends no click; `check` names the wanted state,
    // whereas `click` acts each time.
    if (!Usable(c) || c.checked == want) return true;
    MoveFocus(dlg, id);
    dlg.SetCheckFromUser(id, want);
    m_pump.Call([&] { dlg.HandleCommand(id, ui::BN_CLICKED); });
  } else if (verb == "click" && args.size() == 1) {
    int id = 0;
    // Ids 1 and 2 mean the sheet's buttons only while the active page has no control of that id; a
    // page's own control comes first.
    if (f.sheet && (args[0] == "1" || args[0] == "2") && !dlg.FindControl(std::atoi(args[0].c_str()))) {
      // The sheet's own OK and Cancel buttons.
      if (args[0] == "1") {
        SheetOk(f);
      } else {
        SheetCancel(f);
      }
      return true;
    }
    ControlState& c = Target(f, line, args[0], id);
    if (c.kind != ControlKind::PushButton && c.kind != ControlKind::OwnerDrawButton &&
        c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton)
      Fail(line, "control " + args[0] + " is not a button", FrameEvent(f));
    if (!Usable(c)) return true;
    MoveFocus(dlg, id);
    // An AutoCheck box changes by itself before the window hears of the click, so the handler sees
    // the new state. Without that style the model is left alone and the handler decides. A radio
    // button is only ever switched on.
    if (c.kind == ControlKind::CheckBox && (c.style & ui::style::AutoCheck)) {
      dlg.SetCheckFromUser(id, c.checked ? 0 : 1);
    } else if (c.kind == ControlKind::RadioButton && (c.style & ui::style::AutoCheck)) {
      dlg.SetCheckFromUser(id, 1);
    }
    m_pump.Call([&] { dlg.HandleCommand(id, ui::BN_CLICKED); });
  } else if (verb == "key" && args.size() == 1 && (args[0] == "enter" || args[0] == "escape")) {
    KeyVerb(f, args[0] == "enter");
  } else if (verb == "close" && args.empty()) {
    CloseVerb(f);
  } else if (verb == "tab" && args.size() == 1 && f.sheet) {
    int index = 0;
    if (!ParseInt(args[0], index) || index < 0 || index >= f.sheet->GetPageCount())
      Fail(line, "the sheet has no page " + args[0], FrameEvent(f));
    // Choosing the page already shown does nothing, and the page is not asked to leave.
    if (index == f.sheet->GetActiveIndex()) return true;
    bool leave = true;
    // The page being left may refuse, and then the sheet stays on it with the verb used up. A
    // dialog that is no PropertyPage is not asked, and leave stays true.
    if (auto* page = dynamic_cast<ui::PropertyPage*>(f.dlg)) m_pump.Call([&] { leave = page->OnKillActive(); });
    if (leave) m_host.ActivatePage(f, index);
  } else if (verb == "wait" && args.size() == 1) {
    int ms = 0;
    if (!ParseInt(args[0], ms) || ms < 0) Fail(line, "wait takes milliseconds", FrameEvent(f));
    // Nothing blocks here: the verb only marks the frame and returns, so timers and posted
    // commands can still run during the wait.
    f.waiting = true;
    f.waitEnabledId = 0;
    f.waitUntil = Clock::now() + std::chrono::milliseconds(ms);
  } else if (verb == "wait-enabled" && args.size() == 2) {
    int id = 0, ms = 0;
    if (!ParseInt(args[0], id)) Fail(line, "not a control id", FrameEvent(f));
    if (!ParseInt(args[1], ms) || ms < 0) Fail(line, "wait-enabled takes milliseconds", FrameEvent(f));
    f.waiting = true;
    // Unlike the other verbs this one does not look the control up, so an id the window lacks is
    // no error here.
    f.waitEnabledId = id;
    f.waitUntil = Clock::now() + std::chrono::milliseconds(ms);
  } else if (verb == "dump" && args.empty()) {
    m_host.RecordEvent(StateLine(dlg));
  } else {
    // Known verbs with the wrong number of words end here as well, such as `check 5`, or `tab 1`
    // in a window that is not a sheet.
    Fail(line, "not a verb for the window " + std::to_string(dlg.TemplateId()), FrameEvent(f));
  }
  return true;
}

void ScriptVerbs::KeyVerb(Frame& f, bool enter) {
  Dialog& dlg = *f.dlg;
  // Must come before the sheet and button handling, or a key pressed during a wait would act as a
  // command. Escape is kept until TakeEscapeReleased collects it; Enter is dropped.
  if (m_pump.InWait(f)) {
    // The wait's pump takes the key itself; a plain dispatch loop makes no command of it.
    if (!enter) m_escape = true;
    return;
  }
  if (f.sheet) {
    if (enter) {
      SheetOk(f);
    } else {
      SheetCancel(f);
    }
    return;
  }
  if (!enter) {
    // Escape is sent as a click on Cancel, whether or not the dialog has such a button.
    m_pump.Call([&] { dlg.HandleCommand(ui::IDCANCEL, ui::BN_CLICKED); });
    return;
  }
  // Enter presses the push button that has the focus, else the default button when it
  // can be pressed. Owner-drawn buttons never become the default, so they pass it on.
  int def = ui::IDOK;
  // The first control with the default style wins; with none, IDOK stands.
  for (const ControlState& c : dlg.Controls())
    if (!c.destroyed && (c.style & ui::style::DefaultButton)) {
      def = c.id;
      break;
    }
  if (const ControlState* c = dlg.FindControl(dlg.GetFocusItem()); c && c->kind == ControlKind::PushButton)
    def = c->id;
  // Only a button that exists and is disabled swallows the key. When the dialog has no control
  // with this id, the command is sent all the same, so a dialog without an OK button still gets
  // IDOK.
  if (const ControlState* c = dlg.FindControl(def); c && !c->enabled) return;
  m_pump.Call([&] { dlg.HandleCommand(def, ui::BN_CLICKED); });
}

void ScriptVerbs::CloseVerb(Frame& f) {
  // A sheet has no close handling of its own here: closing it is cancelling it.
  if (f.sheet) {
    SheetCancel(f);
    return;
  }
  Dialog& dlg = *f.dlg;
  m_pump.Call([&] { dlg.HandleClose(); });
}

void ScriptVerbs::SheetOk(Frame& f) {
  bool ok = true;
  // The active page is asked first, since ApplyOk must not run when that page refuses to be left.
  if (auto* page = dynamic_cast<ui::PropertyPage*>(f.dlg)) m_pump.Call([&] { ok = page->OnKillActive(); });
  if (!ok) return;  // the page keeps the sheet open
  m_pump.Call([&] { f.sheet->ApplyOk(); });
  // The frame is marked as ended only after ApplyOk has returned, so the sheet still counts as
  // running during any pumping in there.
  f.ended = true;
  f.result = ui::IDOK;
}

void ScriptVerbs::SheetCancel(Frame& f) {
  // Unlike SheetOk this asks no page for leave, so a cancel cannot be refused.
  m_pump.Call([&] { f.sheet->ApplyCancel(); });
  f.ended = true;
  f.result = ui::IDCANCEL;
}

}  // namespace headless
