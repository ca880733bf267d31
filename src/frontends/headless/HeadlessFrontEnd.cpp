// SPDX-License-Identifier: MIT
#include "frontends/headless/HeadlessFrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/Dialog.h"
#include "ui/PropertySheet.h"
#include "frontends/headless/ImageLoader.h"
#include "frontends/headless/ModalPump.h"
#include "frontends/headless/Peer.h"
#include "frontends/headless/ScriptReader.h"
#include "frontends/headless/ScriptVerbs.h"
#include "frontends/headless/Transcript.h"

namespace {

using headless::Frame;
using headless::Peer;
using headless::Quote;
using headless::ScriptLine;
using ui::ControlKind;
using ui::ControlState;
using ui::Dialog;
using ui::Rect;

// Tells whether a box with buttons b has the button a, so that a scripted "yes" to an OkCancel box
// is refused rather than returned to a caller that cannot handle it. The final return covers a
// value outside the listed sets.
bool Offers(ui::Buttons b, ui::Answer a) {
  using ui::Answer;
  switch (b) {
    case ui::Buttons::Ok: return a == Answer::Ok;
    case ui::Buttons::OkCancel: return a == Answer::Ok || a == Answer::Cancel;
    case ui::Buttons::YesNo: return a == Answer::Yes || a == Answer::No;
    case ui::Buttons::RetryCancel: return a == Answer::Retry || a == Answer::Cancel;
    case ui::Buttons::AbortRetryIgnore: return a == Answer::Abort || a == Answer::Retry || a == Answer::Ignore;
  }
  return false;
}

// A result that has a word becomes a quoted JSON string, and one without becomes a bare number, so
// readers of the transcript must accept both types.
std::string ResultJson(int result) {
  const char* w = ui::ResultWord(result);
  return *w ? "\"" + std::string(w) + "\"" : std::to_string(result);
}

// Message, file and font boxes take their answer from the script at once and never enter the pump.
// Dialogs and sheets get a Peer and a Frame and run inside m_pump, which calls back through
// PeerHost and VerbHost for titles, focus, posted commands and page changes.
class HeadlessFrontEnd : public ui::FrontEnd, private headless::PeerHost, private headless::VerbHost {
 public:
  // An empty variable counts as unset. A transcript or script that cannot be opened ends the
  // process with code 2, through _Exit and so without running destructors; a malformed screen size
  // only prints a notice and keeps the default.
  HeadlessFrontEnd() {
    if (const char* path = std::getenv("VELMORA_UI_TRANSCRIPT"); path && *path) {
      if (std::string why; !m_transcript.OpenFile(path, why)) {
        std::fprintf(stderr, "headless: cannot write the transcript %s: %s\n", path, why.c_str());
        std::_Exit(2);
      }
    }
    if (const char* path = std::getenv("VELMORA_UI_SCRIPT"); path && *path) {
      if (!m_script.LoadFile(path)) {
        std::fprintf(stderr, "headless: cannot read the script %s\n", path);
        std::_Exit(2);
      }
    }
    if (const char* s = std::getenv("VELMORA_UI_SCREEN"); s && *s) {
      int w = 0, h = 0;
      char x = 0, extra = 0;
      // The fourth conversion catches trailing text: "1280x720" fills three items and is accepted,
      // "1280x720p" fills four and "1280x" only two, and both are refused.
      if (std::sscanf(s, "%d%c%d%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') && w > 0 && h > 0) {
        m_screen = {w, h};
      } else {
        std::fprintf(stderr, "headless: VELMORA_UI_SCREEN=%s is not WIDTHxHEIGHT; using 1024x768\n", s);
      }
    }
  }

  const char* Name() const override { return "headless"; }

  // Open lines still held back for modeless popups are written first, so a popup's opening stands
  // before the events that follow it.
  void RecordEvent(const std::string& json) override {
    // The window list belongs to the window thread; a box shown by the worker skips this.
    if (IsWindowThread()) FlushPendingOpens();
    m_transcript.WriteLine(json);
  }

  // --- message boxes, file and font dialogs -------------------------------------------------

  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            Dialog* owner) override {
    return ShowMessageBoxWithDefault(text, caption, buttons, icon, owner, ui::DefaultButton::First);
  }

  // Nobody presses Enter here: the default button is only recorded (when it is not the
  // first), and an unanswered box still takes the answer of the scripting contract.
  ui::Answer ShowMessageBoxWithDefault(const std::string& text, const std::string& caption, ui::Buttons buttons,
                                       ui::Icon icon, Dialog*, ui::DefaultButton defaultButton) override {
    ui::Answer answer = ui::DefaultAnswer(buttons);
    // Left without its closing brace: the answer is appended once it is known, and Fail gets the
    // same unfinished text to describe the box.
    const std::string event =
        "{\"event\":\"message\",\"caption\":" + Quote(caption) + ",\"text\":" + Quote(text) + ",\"buttons\":\"" +
        ui::ButtonsWord(buttons) + "\",\"icon\":\"" + ui::IconWord(icon) + "\"" +
        (defaultButton == ui::DefaultButton::First
             ? std::string()
             : ",\"default\":\"" + std::string(ui::AnswerWord(ui::DefaultButtonAnswer(buttons, defaultButton))) + "\"");
    ScriptLine line;
    if (m_script.Next(line)) {
      const int r = ui::ResultFromWord(line.text);
      // A negative r is a word that names no result; the range check has to come before the cast
      // to Answer.
      if (r < 0 || !Offers(buttons, static_cast<ui::Answer>(r)))
        m_verbs.Fail(line, std::string("not an answer to a message box with the buttons ") + ui::ButtonsWord(buttons),
                     event);
      answer = static_cast<ui::Answer>(r);
    }
    RecordEvent(event + ",\"answer\":\"" + ui::AnswerWord(answer) + "\"}");
    return answer;
  }

  // A script line is used up even when it says "cancel". With no line left the dialog counts as
  // cancelled too, and the transcript shows the same answer for both. The path is passed on as
  // written, without looking for the file.
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest& req) override {
    std::optional<std::string> path;
    ScriptLine line;
    if (m_script.Next(line) && line.text != "cancel") path = line.text;
    RecordEvent(std::string("{\"event\":\"file\",\"mode\":\"") + (req.open ? "open" : "save") +
                "\",\"title\":" + Quote(req.title) + ",\"filter\":" + Quote(req.filter) +
                ",\"answer\":" + Quote(path ? *path : std::string("cancel")) + "}");
    return path;
  }

  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest& req) override {
    std::optional<ui::FontChoice> choice;
    const std::string event = "{\"event\":\"font\",\"face\":" + Quote(req.initial.faceName) +
                              ",\"size\":" + std::to_string(req.initial.pointSizeTenths);
    ScriptLine line;
    if (m_script.Next(line) && line.text != "cancel") {
      // Splitting at the last space lets a face name hold spaces: "Courier New 100" gives the face
      // "Courier New" and 100 tenths, that is 10 points.
      const size_t sp = line.text.find_last_of(' ');
      int tenths = 0;
      if (sp == std::string::npos || !headless::ParseInt(line.text.substr(sp + 1), tenths) || tenths <= 0)
        m_verbs.Fail(line, "a font answer is FACE TENTHS or cancel", event);
      // Starts from the requested font, so whatever the answer does not name keeps its initial
      // value.
      ui::FontChoice c = req.initial;
      c.faceName = headless::Trim(line.text.substr(0, sp));
      if (c.faceName.empty()) m_verbs.Fail(line, "a font answer is FACE TENTHS or cancel", event);
      c.pointSizeTenths = tenths;
      choice = c;
    }
    RecordEvent(event + ",\"answer\":" +
                Quote(choice ? choice->faceName + " " + std::to_string(choice->pointSizeTenths) : std::string("cancel")) +
                "}");
    return choice;
  }

  // --- windows -------------------------------------------------------------------------------

  int RunModal(Dialog& dlg) override {
    // The controls must exist before OnInitDialog runs, so Open comes first. The end state is
    // reset before OnInitDialog and not after it, so that a dialog which ends itself there is
    // still seen as ended by Run.
    Open(dlg);
    dlg.ResetEnd();
    Frame frame;
    frame.dlg = &dlg;
    frame.driven = dlg.IsScriptDriven();
    frame.caption = dlg.GetWindowText();
    // Pushed before OnInitDialog, so a dialog opened from inside that handler gets its frame on
    // top of this one and takes the script's verbs until it ends.
    m_pump.PushFrame(frame);
    m_pump.Call([&] { dlg.OnInitDialog(); });
    m_pump.Run(frame);
    m_pump.PopFrame();
    // Read and recorded while the dialog is still open; the event therefore comes before anything
    // OnDestroy writes during Close.
    const int result = dlg.Result();
    RecordEvent(headless::FrameEvent(frame) + ",\"result\":" + ResultJson(result) + "}");
    m_pump.Call([&] { Close(dlg); });
    return result;
  }

  int RunPropertySheet(ui::PropertySheet& sheet) override {
    Frame frame;
    frame.sheet = &sheet;
    frame.driven = sheet.IsScriptDriven();
    m_pump.PushFrame(frame);
    // Stays the result of a sheet without pages, which is never run but still leaves its event in
    // the transcript.
    int result = ui::IDCANCEL;
    if (sheet.GetPageCount() > 0) {
      int first = sheet.GetActiveIndex();
      // An active index outside the pages falls back to the first page.
      if (first < 0 || first >= sheet.GetPageCount()) first = 0;
      ActivatePage(frame, first);
      m_pump.Run(frame);
      result = frame.result;
    }
    m_pump.PopFrame();
    RecordEvent(headless::FrameEvent(frame) + ",\"result\":" + ResultJson(result) + "}");
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      ui::PropertyPage* page = sheet.GetPage(i);
      // Pages are opened on their first activation, so one that was never visited has no window to
      // close.
      if (page->IsWindow()) m_pump.Call([&] { Close(*page); });
    }
    return result;
  }

  // Returns as soon as OnInitDialog is done. No frame is pushed, so the popup never becomes the
  // target of script verbs; its timers and posted commands are served by whichever pump pass runs
  // next.
  bool CreateModeless(Dialog& dlg) override {
    Peer& peer = Open(dlg);
    peer.m_modeless = true;
    peer.m_openPending = true;  // written with the first caption the owner gives it
    dlg.ResetEnd();
    m_pump.Call([&] { dlg.OnInitDialog(); });
    return true;
  }

  void DestroyModeless(Dialog& dlg) override {
    auto* peer = static_cast<Peer*>(dlg.Peer());
    // Close takes the peer away from the dialog, so a second call ends here, as does a call for a
    // modal dialog.
    if (!peer || !peer->m_modeless) return;
    // A popup that never received a caption still has its open line waiting; it must be written
    // before the close line.
    FlushPendingOpens();
    std::string line = "{\"event\":\"popup\",\"template\":" + std::to_string(dlg.TemplateId()) +
                       ",\"caption\":" + Quote(dlg.GetWindowText());
    // Reports the first progress bar that still exists, read before Close runs OnDestroy.
    for (const ControlState& c : dlg.Controls())
      if (!c.destroyed && c.kind == ControlKind::ProgressBar) {
        line += ",\"position\":" + std::to_string(c.pos);
        break;
      }
    m_transcript.WriteLine(line + ",\"action\":\"close\"}");
    m_pump.Call([&] { Close(dlg); });
  }

  // --- the pump ------------------------------------------------------------------------------

  void DispatchPending() override {
    // Does nothing on other threads, since handlers and script verbs may run on the window thread
    // only.
    if (IsWindowThread()) m_pump.PumpOnce();
  }

  // The script's next verb waits: a line after a `key escape` that ended a wait goes to
  // the wait's message, not to the abort that ends the request.
  void DispatchPendingWithoutInput() override {
    if (IsWindowThread()) m_pump.PumpOnce(false);
  }

  bool TakeEscapeReleased() override { return m_verbs.TakeEscapeReleased(); }

  void RunOnWindowThread(const std::function<void()>& fn) override { m_pump.RunOnWindowThread(fn); }

  bool IsWindowThread() const override { return m_pump.IsWindowThread(); }

  // --- images and the screen -------------------------------------------------------------------

  std::unique_ptr<ui::Image> LoadBitmap(const std::string& path, ui::Size scaleTo) override {
    return headless::LoadBitmapSize(path, scaleTo);
  }

  std::unique_ptr<ui::Image> LoadIcon(const std::string& path) override { return headless::LoadIconSize(path); }

  ui::Size ScreenSize() override { return m_screen; }
  bool WebViewAvailable() override { return false; }

 private:
  // The pump owns the peer through a shared_ptr, which Post needs for its weak reference; the
  // dialog gets a plain pointer that Close must clear before the peer goes.
  Peer& Open(Dialog& dlg) {
    auto peer = std::make_shared<Peer>(static_cast<headless::PeerHost&>(*this), dlg);
    m_pump.AddPeer(peer);
    dlg.AttachPeer(peer.get());
    dlg.SetLive(true);
    dlg.BuildControls();
    Rect client = dlg.GetClientRect();
    // Centres the window using its client size: 640x480 on a 1024x768 screen gives left 192 and
    // top 144. A dialog larger than the screen gets negative offsets.
    const int left = (m_screen.cx - client.Width()) / 2, top = (m_screen.cy - client.Height()) / 2;
    dlg.SetWindowRectFromFrontEnd({left, top, left + client.Width(), top + client.Height()});
    return *peer;
  }

  // OnDestroy runs while the peer is still attached, so the handler can use its window. Detaching
  // comes before removal because a pump pass may still hold the peer; RunPosted and RunTimers skip
  // a peer that has no model.
  void Close(Dialog& dlg) {
    auto* peer = static_cast<Peer*>(dlg.Peer());
    dlg.OnDestroy();
    dlg.AttachPeer(nullptr);
    dlg.SetLive(false);
    if (peer) {
      peer->Detach();
      m_pump.RemovePeer(peer);
    }
  }

  void ActivatePage(Frame& f, int index) override {
    ui::PropertySheet& s = *f.sheet;
    ui::PropertyPage* page = s.GetPage(index);
    s.SetActiveIndex(index);
    // From here on the frame's verbs go to this page.
    f.dlg = page;
    // The first visit creates the page and runs OnInitDialog; later visits only repeat
    // OnSetActive, so what was entered on the page is not initialised again.
    if (!page->WasShown()) {
      Open(*page);
      page->ResetEnd();
      page->MarkShown();
      m_pump.Call([&] { page->OnInitDialog(); });
    }
    m_pump.Call([&] { page->OnSetActive(); });
  }

  // Writes to m_transcript directly, because RecordEvent would begin another flush.
  void WriteOpen(Peer& p) {
    p.m_openPending = false;
    Dialog* d = p.Model();
    m_transcript.WriteLine("{\"event\":\"popup\",\"template\":" + std::to_string(d->TemplateId()) +
                           ",\"caption\":" + Quote(d->GetWindowText()) + ",\"action\":\"open\"}");
  }

  void FlushPendingOpens() {
    for (auto& p : m_pump.Peers())
      if (p->m_openPending && p->Model()) WriteOpen(*p);
  }

  // --- what the peers ask for ------------------------------------------------------------------

  void TitleChanged(Peer& p) override {
    if (p.m_openPending && p.Model()) {
      FlushPendingOpens();  // keeps the order of several popups
    }
  }

  void FocusRequested(Dialog& dlg, int id) override { m_verbs.MoveFocus(dlg, id); }

  void Posted(Peer& p, bool close, int id, int notification) override { m_pump.Post(p, close, id, notification); }

  headless::Transcript m_transcript;
  headless::ScriptReader m_script;
  ui::Size m_screen{1024, 768};
  // m_pump is handed m_verbs before that member is constructed, so the pump's constructor must not
  // call into it.
  headless::ModalPump m_pump{m_verbs};
  headless::ScriptVerbs m_verbs{m_script, m_pump, static_cast<headless::VerbHost&>(*this)};
};

}  // namespace

std::unique_ptr<ui::FrontEnd> CreateHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }
