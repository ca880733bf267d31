// SPDX-License-Identifier: MIT
#pragma once
// The front end: what shows windows. One is chosen at start-up (wx or headless) and set
// once; logic code reaches it only through ui:: calls.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/MessageBox.h"
#include "ui/Painter.h"

namespace ui {

class Dialog;
class PropertySheet;

struct FileDialogRequest {
  bool open = true;
  std::string title;
  std::string filter;         // framework form: "Skins (*.uvgi)|*.uvgi||"
  std::string initialFolder;  // empty: the current folder
  std::string defaultExt;
  std::string fileName;
};

struct FontChoice {
  std::string faceName;
  int pointSizeTenths = 0;  // 100 = 10 pt
  bool bold = false;
  bool italic = false;
};

struct FontDialogRequest {
  FontChoice initial;
  int minPointSize = 0, maxPointSize = 0;  // 0: no limit
  bool effects = false;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual const char* Name() const = 0;  // "wx" or "headless"

  virtual int RunModal(Dialog& dlg) = 0;
  virtual bool CreateModeless(Dialog& dlg) = 0;
  virtual void DestroyModeless(Dialog& dlg) = 0;
  virtual int RunPropertySheet(PropertySheet& sheet) = 0;
  virtual Answer ShowMessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                                Icon icon, Dialog* owner) = 0;
  // A box whose default button is not the first (only called for those). A front end
  // that does not override it shows the box with its first button as the default.
  virtual Answer ShowMessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                                           Icon icon, Dialog* owner, DefaultButton defaultButton) {
    (void)defaultButton;
    return ShowMessageBox(text, caption, buttons, icon, owner);
  }
  virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& req) = 0;
  virtual std::optional<FontChoice> ShowFontDialog(const FontDialogRequest& req) = 0;

  // One pass of the message pump: paints, timers, posted commands, user input.
  virtual void DispatchPending() = 0;
  // The same for a pump that only keeps the windows alive while something ends (an
  // abort): what the player does meanwhile is for what comes after. A front end whose
  // input cannot wait takes it here as well.
  virtual void DispatchPendingWithoutInput() { DispatchPending(); }
  // True once for each press-and-release of Escape since the last call.
  virtual bool TakeEscapeReleased() = 0;
  // Runs fn on the window thread and waits for it (at once when already there).
  virtual void RunOnWindowThread(const std::function<void()>& fn) = 0;
  virtual bool IsWindowThread() const = 0;

  // Images for the skin; nullptr when the file cannot be loaded.
  virtual std::unique_ptr<Image> LoadBitmap(const std::string& path, Size scaleTo) = 0;  // {0,0}: natural size
  virtual std::unique_ptr<Image> LoadIcon(const std::string& path) = 0;

  // The icon of every top-level window from now on: the icon file's, or the program's
  // own when the file cannot be loaded (empty path: the program's own).
  virtual void SetWindowIcon(const std::string& iconFile) {}

  virtual Size ScreenSize() = 0;
  virtual bool WebViewAvailable() = 0;

  // Another launcher of this installation asked for this one: its windows come to the
  // front. Called from any thread; a front end without windows has nothing to raise.
  virtual void BringWindowsToFront() {}

  // A transcript line (headless only; the wx front end ignores it). jsonObject is a full object.
  virtual void RecordEvent(const std::string& jsonObject) {}
};

void SetFrontEnd(FrontEnd* fe);  // not owned

// Where a front end reports a fault of its toolkit that the player is not shown (the
// application sends it to the error log); unset: standard error. Safe from any thread.
void SetProblemLog(std::function<void(const std::string&)> log);
void LogProblem(const std::string& text);
FrontEnd& Front();
bool HasFrontEnd();

// The message-pumping waits call these.
void DispatchPending();
void DispatchPendingWithoutInput();
bool TakeEscapeReleased();
void RunOnWindowThread(const std::function<void()>& fn);

// JSON text escaping for transcript lines.
std::string JsonEscape(const std::string& s);

}  // namespace ui
