/*
 * Runs the program's windows without drawing them: answers come from a script read at
 * construction, and events go as JSON lines to a transcript. Opening a dialog attaches a Peer,
 * which holds its timers and puts its posted commands in a shared queue. Each modal window is a
 * Frame on a stack, and RunFrame pumps queued calls, posted commands and timers until it ends. A
 * driven frame takes script lines as verbs, another takes a result word. Windows, frames and
 * timers belong to the constructing thread; other threads hand work over through
 * RunOnWindowThread. Script, queues and transcript have their own mutexes.
 */
#include "ui/headless/HeadlessFrontEnd.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ui/Dialog.h"
#include "ui/PropertySheet.h"

namespace {

using Clock = std::chrono::steady_clock;
using ui::ControlKind;
using ui::ControlState;
using ui::Dialog;
using ui::Rect;

// Computes v * num / den to the nearest integer, halves away from zero, with the product in 64
// bits. For 7 * 6 / 4 it is (42 + 2) / 4 = 11, and for -7 it is -11. den must be positive.
int MulDivRound(int v, int num, int den) {
  const long long p = static_cast<long long>(v) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The whole text has to be a decimal number: "12x" stops at the x and fails. On failure out keeps
// its old value.
bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The bounds are those of a 32-bit int and matter where long is wider; errno reports what does
  // not even fit a long.
  if (errno || *end || v < -2147483647L - 1 || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}

std::string Q(const std::string& s) { return "\"" + ui::JsonEscape(s) + "\""; }

// Stands for a loaded picture by its size alone, since nothing is painted here.
class SizedImage : public ui::Image {
 public:
  explicit SizedImage(ui::Size s) : m_size(s) {}
  ui::Size GetSize() const override { return m_size; }

 private:
  ui::Size m_size;
};

std::uint32_t Le32(const unsigned char* p) {
  // The top byte is widened first: shifted as an int, a value of 0x80 or more would reach the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

class HeadlessFrontEnd;

// One live window (modal, modeless or a sheet's page): its timers and its place in the pump.
class Peer : public ui::WindowPeer, public std::enable_shared_from_this<Peer> {
 public:
  Peer(HeadlessFrontEnd& fe, Dialog& dlg) : m_fe(fe), m_dlg(&dlg) {}

  void ControlChanged(int) override {}
  void TitleChanged() override;
  void WindowMoved() override {
    // The dialog pointer is null once Close has detached the peer, so calls that arrive later do
    // nothing.
    if (!m_dlg) return;
    const Rect r = m_dlg->GetWindowRect();
    m_dlg->OnSize(r.Width(), r.Height());
  }
  void Invalidate(int) override {}
  void SetFocusTo(int id) override;
  void SetTimer(unsigned id, unsigned ms) override {
    // An interval of 0 counts as 1 ms. Setting an id that already runs replaces the timer and
    // starts its period again.
    m_timers[id] = Timer{std::max(1u, ms), Clock::now() + std::chrono::milliseconds(std::max(1u, ms))};
  }
  void KillTimer(unsigned id) override { m_timers.erase(id); }
  void PostCommand(int id, int notification) override;
  // Nothing to do: RunFrame asks the dialog itself, through EndRequested, whether it has ended.
  void EndModal(int) override {}
  void PostClose() override;
  // Each edge is mapped by itself, so controls that share an edge in dialog units share it in
  // pixels too. A span from 7 to 14 across becomes 11 to 21.
  Rect MapDialogRect(const Rect& du) const override {
    // The dialog base units of an 8-point "MS Sans Serif": 6 x 13 pixels.
    return {MulDivRound(du.left, 6, 4), MulDivRound(du.top, 13, 8), MulDivRound(du.right, 6, 4),
            MulDivRound(du.bottom, 13, 8)};
  }
  void Navigate(int id, const std::string& url, const std::string& pageOnError) override;
  void BringToFront() override {}

  Dialog* Model() const { return m_dlg; }
  // A pump pass may still hold this peer through a shared pointer after Close; the null model and
  // the empty timer map tell it to skip the window.
  void Detach() {
    m_dlg = nullptr;
    m_timers.clear();
  }

  struct Timer {
    unsigned interval;
    Clock::time_point due;
  };
  std::map<unsigned, Timer> m_timers;
  bool m_openPending = false;  // a modeless window whose open event is not written yet
  bool m_modeless = false;

 private:
  HeadlessFrontEnd& m_fe;
  Dialog* m_dlg;
};

// A modal window being run: a dialog or a property sheet.
struct Frame {
  // For a sheet this changes with each tab, so verbs reach the page that is active now.
  Dialog* dlg = nullptr;              // the dialog, or the sheet's active page
  ui::PropertySheet* sheet = nullptr;
  bool driven = false;
  bool ended = false;
  // What a sheet returns unless SheetOk or another result word sets something else; a dialog's
  // result is read from the dialog.
  int result = ui::IDCANCEL;
  int baseDepth = 0;                  // handler depth when the window's own loop runs
  // Taken before OnInitDialog, so the closing event shows this text even when the logic changes
  // the title later.
  std::string caption;                // a dialog's caption as it opened
  Clock::time_point waitUntil{};      // a running `wait` or `wait-enabled`
  bool waiting = false;
  int waitEnabledId = 0;              // 0: plain wait
  bool closeSent = false;             // the script ran out and the window was asked to close
  Clock::time_point closeSentAt{};
};

// A function another thread asked the window thread to run; the caller waits on done.
struct QueuedCall {
  std::function<void()> fn;
  bool done = false;
  // What fn threw on the window thread, carried back to the caller. Like done, it is written under
  // m_queueMutex.
  std::exception_ptr error;
};

class HeadlessFrontEnd : public ui::FrontEnd {
 public:
  // The thread that constructs this object becomes the window thread. The script is read
  // completely here, so the file is not looked at again while windows run.
  HeadlessFrontEnd() : m_windowThread(std::this_thread::get_id()) {
    if (const char* path = std::getenv("VELMORA_UI_TRANSCRIPT"); path && *path) {
      m_out = std::fopen(path, "w");
      if (!m_out) {
        std::fprintf(stderr, "headless: cannot write the transcript %s: %s\n", path, std::strerror(errno));
        std::_Exit(2);
      }
      m_ownOut = true;
    } else {
      m_out = stderr;
    }
    if (const char* path = std::getenv("VELMORA_UI_SCRIPT"); path && *path) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "headless: cannot read the script %s\n", path);
        std::_Exit(2);
      }
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        // The file is opened in binary mode, so lines ending in CR LF still carry the CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trim(line);
        // Skipped lines are counted too, so an error message gives the line's number in the file.
        if (t.empty() || t[0] == '#') continue;
        // `set` takes the rest of the line as written, trailing blanks included.
        m_script.push_back({number, t, line.substr(line.find_first_not_of(" \t"))});
      }
    }
    m_screen = {1024, 768};
    if (const char* s = std::getenv("VELMORA_UI_SCREEN"); s && *s) {
      int w = 0, h = 0;
      char x = 0, extra = 0;
      // Exactly three conversions are wanted: "800x600" gives three, "800x" gives two, and
      // "800x600px" gives four because of the extra character.
      if (std::sscanf(s, "%d%c%d%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') && w > 0 && h > 0) {
        m_screen = {w, h};
      } else {
        std::fprintf(stderr, "headless: VELMORA_UI_SCREEN=%s is not WIDTHxHEIGHT; using 1024x768\n", s);
      }
    }
  }

  ~HeadlessFrontEnd() override {
    // Only a file opened by the constructor is closed; standard error is not this object's.
    if (m_ownOut) std::fclose(m_out);
  }

  const char* Name() const override { return "headless"; }

  // --- transcript and script -------------------------------------------------------------

  void RecordEvent(const std::string& json) override {
    // The window list belongs to the window thread; a box shown by the worker skips this.
    if (IsWindowThread()) FlushPendingOpens();
    // Waiting popups were written just before, so this event comes after theirs in the transcript.
    WriteLine(json);
  }

  void WriteLine(const std::string& json) {
    // The lock covers the text and its line end, so lines of two threads do not mix. The flush
    // keeps each line in the file even when the process ends through _Exit.
    std::lock_guard<std::mutex> lock(m_outMutex);
    std::fputs(json.c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
  }

  struct Line {
    int number;
    std::string text;  // without the blanks around it
    std::string raw;   // without the leading blanks only
  };

  bool NextLine(Line& out) {
    // Locked because a worker thread may show a message box and take a line too. Each line is
    // handed out once, to whoever asks first; at the end of the script out is left alone.
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    if (m_script.empty()) return false;
    out = m_script.front();
    m_script.pop_front();
    return true;
  }

  // event: the transcript object of what the line was given to, without its closing
  // brace; it is written with the error before the run ends.
  [[noreturn]] void ScriptError(const Line& line, const std::string& why, const std::string& event) {
    const std::string error = "script line " + std::to_string(line.number) + " \"" + line.text + "\": " + why;
    // The event comes without its closing brace so that the error can be added as one more field
    // of the same object.
    RecordEvent(event + ",\"error\":" + Q(error) + "}");
    std::fflush(m_out);
    std::fprintf(stderr, "headless: %s\n", error.c_str());
    std::fflush(stderr);
    // Ends the process without destructors or exit handlers, which is why both streams are flushed
    // first.
    std::_Exit(2);
  }

  // The event of the window a frame runs, as its end would write it, without the result.
  std::string FrameEvent(const Frame& f) const {
    if (f.sheet) {
      std::string pages;
      for (int i = 0; i < f.sheet->GetPageCount(); ++i) pages += (i ? "," : "") + Q(f.sheet->GetPage(i)->Title());
      return "{\"event\":\"sheet\",\"caption\":" + Q(f.sheet->Caption()) + ",\"pages\":[" + pages + "]";
    }
    // Template 0 stands for a frame that has no dialog.
    return "{\"event\":\"dialog\",\"template\":" + std::to_string(f.dlg ? f.dlg->TemplateId() : 0) +
           ",\"caption\":" + Q(f.caption);
  }

  // --- message boxes, file and font dialogs -------------------------------------------------

  static bool Offers(ui::Buttons b, ui::Answer a) {
    using ui::Answer;
    // Refuses words that are valid answers but not on this box, such as "retry" for Yes and No.
    switch (b) {
      case ui::Buttons::Ok: return a == Answer::Ok;
      case ui::Buttons::OkCancel: return a == Answer::Ok || a == Answer::Cancel;
      case ui::Buttons::YesNo: return a == Answer::Yes || a == Answer::No;
      case ui::Buttons::RetryCancel: return a == Answer::Retry || a == Answer::Cancel;
      case ui::Buttons::AbortRetryIgnore: return a == Answer::Abort || a == Answer::Retry || a == Answer::Ignore;
    }
    return false;
  }

  ui::Answer ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons, ui::Icon icon,
                            Dialog* owner) override {
    return ShowMessageBoxWithDefault(text, caption, buttons, icon, owner, ui::DefaultButton::First);
  }

  // Nobody presses Enter here: the default button is only recorded (when it is not the
  // first), and an unanswered box still takes the answer of the scripting contract.
  ui::Answer ShowMessageBoxWithDefault(const std::string& text, const std::string& caption, ui::Buttons buttons,
                                       ui::Icon icon, Dialog*, ui::DefaultButton defaultButton) override {
    // Stays in force when the script has no line left.
    ui::Answer answer = ui::DefaultAnswer(buttons);
    const std::string event =
        "{\"event\":\"message\",\"caption\":" + Q(caption) + ",\"text\":" + Q(text) + ",\"buttons\":\"" +
        ui::ButtonsWord(buttons) + "\",\"icon\":\"" + ui::IconWord(icon) + "\"" +
        (defaultButton == ui::DefaultButton::First
             ? std::string()
             : ",\"default\":\"" + std::string(ui::AnswerWord(ui::DefaultButtonAnswer(buttons, defaultButton))) + "\"");
    Line line;
    if (NextLine(line)) {
      // The word becomes a number that is also the Answer value: "ignore" is 5, which a box with
      // OK and Cancel then refuses. An unknown word gives -1 and is caught before the cast.
      const int r = ui::ResultFromWord(line.text);
      if (r < 0 || !Offers(buttons, static_cast<ui::Answer>(r)))
        ScriptError(line, std::string("not an answer to a message box with the buttons ") + ui::ButtonsWord(buttons),
                    event);
      answer = static_cast<ui::Answer>(r);
    }
    RecordEvent(event + ",\"answer\":\"" + ui::AnswerWord(answer) + "\"}");
    return answer;
  }

  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest& req) override {
    std::optional<std::string> path;
    Line line;
    // Any text but "cancel" is returned as the path, without asking whether the file exists. An
    // empty script cancels.
    if (NextLine(line) && line.text != "cancel") path = line.text;
    RecordEvent(std::string("{\"event\":\"file\",\"mode\":\"") + (req.open ? "open" : "save") +
                "\",\"title\":" + Q(req.title) + ",\"filter\":" + Q(req.filter) +
                ",\"answer\":" + Q(path ? *path : std::string("cancel")) + "}");
    return path;
  }

  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest& req) override {
    std::optional<ui::FontChoice> choice;
    const std::string event = "{\"event\":\"font\",\"face\":" + Q(req.initial.faceName) +
                              ",\"size\":" + std::to_string(req.initial.pointSizeTenths);
    Line line;
    if (NextLine(line) && line.text != "cancel") {
      // The split is at the last blank because face names contain blanks: "MS Sans Serif 80" gives
      // the face "MS Sans Serif" and 80 tenths, 8 points.
      const size_t sp = line.text.find_last_of(' ');
      int tenths = 0;
      if (sp == std::string::npos || !ParseInt(line.text.substr(sp + 1), tenths) || tenths <= 0)
        ScriptError(line, "a font answer is FACE TENTHS or cancel", event);
      // The script names only face and size, so bold and italic stay as the request had them.
      ui::FontChoice c = req.initial;
      c.faceName = Trim(line.text.substr(0, sp));
      if (c.faceName.empty()) ScriptError(line, "a font answer is FACE TENTHS or cancel", event);
      c.pointSizeTenths = tenths;
      choice = c;
    }
    RecordEvent(event + ",\"answer\":" +
                Q(choice ? choice->faceName + " " + std::to_string(choice->pointSizeTenths) : std::string("cancel")) +
                "}");
    return choice;
  }

  // --- windows -------------------------------------------------------------------------------

  Peer& Open(Dialog& dlg) {
    // Owned through a shared pointer because Post and RunTimers keep weak references to it. The
    // dialog gets a plain pointer, which Close takes back before m_peers lets the peer go.
    auto peer = std::make_shared<Peer>(*this, dlg);
    m_peers.push_back(peer);
    dlg.AttachPeer(peer.get());
    dlg.SetLive(true);
    dlg.BuildControls();
    Rect client = dlg.GetClientRect();
    // Centres the window on the screen, counting no title bar or border: 300 x 200 on 1024 x 768
    // starts at (362, 284).
    const int left = (m_screen.cx - client.Width()) / 2, top = (m_screen.cy - client.Height()) / 2;
    dlg.SetWindowRectFromFrontEnd({left, top, left + client.Width(), top + client.Height()});
    return *peer;
  }

  void Close(Dialog& dlg) {
    // Fetched before AttachPeer(nullptr) clears it. The cast holds because Open attaches nothing
    // but a Peer.
    auto* peer = static_cast<Peer*>(dlg.Peer());
    // Runs while the peer is still attached, so the dialog's last work can still reach it.
    dlg.OnDestroy();
    dlg.AttachPeer(nullptr);
    dlg.SetLive(false);
    if (peer) {
      // Detached before it is removed: a pass further up the stack may keep the object alive and
      // must then find no dialog.
      peer->Detach();
      m_peers.erase(std::remove_if(m_peers.begin(), m_peers.end(),
                                   [peer](const std::shared_ptr<Peer>& p) { return p.get() == peer; }),
                    m_peers.end());
    }
  }

  // Calls into the window's logic: the depth tells a wait's pump from a window's own loop.
  template <class F>
  void Call(F&& f) {
    // A window opened outside any handler has baseDepth 0 and its handlers run at depth 1, so a
    // pump started inside one sees 1 > 0 and counts as a wait. A modal window opened by that
    // handler has baseDepth 1.
    ++m_depth;
    f();
    --m_depth;
  }

  int RunModal(Dialog& dlg) override {
    Open(dlg);
    // Comes before OnInitDialog, so that an end requested there still counts.
    dlg.ResetEnd();
    Frame frame;
    frame.dlg = &dlg;
    frame.driven = dlg.IsScriptDriven();
    frame.baseDepth = m_depth;
    frame.caption = dlg.GetWindowText();
    const std::string& caption = frame.caption;
    // Pushed before OnInitDialog: if that pumps messages, script lines already go to this window
    // and not to the one below.
    m_frames.push_back(&frame);
    Call([&] { dlg.OnInitDialog(); });
    RunFrame(frame);
    m_frames.pop_back();
    const int result = dlg.Result();
    // Written when the window ends, so windows opened from it appear earlier in the transcript
    // than it does. Close comes after, so events from OnDestroy follow this line.
    RecordEvent("{\"event\":\"dialog\",\"template\":" + std::to_string(dlg.TemplateId()) + ",\"caption\":" +
                Q(caption) + ",\"result\":" + ResultJson(result) + "}");
    Call([&] { Close(dlg); });
    return result;
  }

  static std::string ResultJson(int result) {
    const char* w = ui::ResultWord(result);
    // A result with a word is a JSON string, others are bare numbers: 1 gives "ok", 1001 gives
    // 1001.
    return *w ? "\"" + std::string(w) + "\"" : std::to_string(result);
  }

  bool FrameEnded(Frame& f) const {
    // A sheet's end is kept in the frame, a dialog's in the dialog itself.
    if (f.sheet) return f.ended;
    return f.dlg->EndRequested();
  }

  // The loop of one modal window: runs until the window ends.
  void RunFrame(Frame& f) {
    // Work the window posted to itself while it opened comes before any input.
    DrainImmediate();
    // The window may have ended itself while opening; it then uses up no script line.
    if (FrameEnded(f)) return;
    if (f.driven) {
      while (!FrameEnded(f)) {
        // Sleeps only after a pass that found nothing to do.
        if (!PumpOnce()) Idle();
      }
      return;
    }
    // One result word; a window that refuses it runs on and is asked again later.
    Clock::time_point askAt = Clock::now();
    while (!FrameEnded(f)) {
      if (Clock::now() >= askAt) {
        const bool fromScript = ApplyResultWord(f);
        // The word may only have posted the work that closes the window, so that runs before the
        // end is tested.
        DrainImmediate();
        if (FrameEnded(f)) break;
        if (HasTimers()) {
          // A running timer may still close the window, so the next try waits a second. Without
          // timers a refused script word leaves askAt in the past, and the next line is tried on
          // the next pass.
          askAt = Clock::now() + std::chrono::milliseconds(1000);
        } else if (!fromScript) {
          // Refused the default and nothing runs that could still end it.
          std::fprintf(stderr, "headless: window %d did not close when it was cancelled\n", f.dlg ? f.dlg->TemplateId() : 0);
          std::_Exit(3);
        }
      }
      if (!PumpOnce()) Idle();
    }
  }

  // Returns whether the word came from the script (false: the default).
  bool ApplyResultWord(Frame& f) {
    Line line;
    std::string word = "cancel";
    const bool fromScript = NextLine(line);
    if (fromScript) {
      word = line.text;
      if (ui::ResultFromWord(word) < 0) ScriptError(line, "not a result word for a window", FrameEvent(f));
    }
    const int r = ui::ResultFromWord(word);
    if (f.sheet) {
      if (r == ui::IDOK) {
        SheetOk(f);
      } else if (r == ui::IDCANCEL) {
        SheetCancel(f);
      } else {
        // Other words end the sheet directly: no page is asked and neither OnOK nor OnCancel runs.
        f.ended = true;
        f.result = r;
      }
      return fromScript;
    }
    Call([&] {
      // OK and Cancel go through the dialog's own handlers, which may refuse and keep it open; any
      // other word ends it at once with that result.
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

  bool CreateModeless(Dialog& dlg) override {
    Peer& peer = Open(dlg);
    // Marks the window for DestroyModeless, which ignores windows without this flag.
    peer.m_modeless = true;
    peer.m_openPending = true;  // written with the first caption the owner gives it
    dlg.ResetEnd();
    Call([&] { dlg.OnInitDialog(); });
    return true;
  }

  void DestroyModeless(Dialog& dlg) override {
    auto* peer = static_cast<Peer*>(dlg.Peer());
    if (!peer || !peer->m_modeless) return;
    // Puts the popup's open event before its close event, even when it never got another caption.
    FlushPendingOpens();
    std::string line = "{\"event\":\"popup\",\"template\":" + std::to_string(dlg.TemplateId()) +
                       ",\"caption\":" + Q(dlg.GetWindowText());
    // Only the first progress bar that still exists is reported.
    for (const ControlState& c : dlg.Controls())
      if (!c.destroyed && c.kind == ControlKind::ProgressBar) {
        line += ",\"position\":" + std::to_string(c.pos);
        break;
      }
    WriteLine(line + ",\"action\":\"close\"}");
    Call([&] { Close(dlg); });
  }

  void WriteOpen(Peer& p) {
    // Cleared first, so the event is written once; later title changes leave no line.
    p.m_openPending = false;
    Dialog* d = p.Model();
    WriteLine("{\"event\":\"popup\",\"template\":" + std::to_string(d->TemplateId()) +
              ",\"caption\":" + Q(d->GetWindowText()) + ",\"action\":\"open\"}");
  }

  void FlushPendingOpens() {
    // Goes through m_peers in the order the windows were opened, so their open events keep that
    // order.
    for (auto& p : m_peers)
      if (p->m_openPending && p->Model()) WriteOpen(*p);
  }

  void TitleChangedFor(Peer& p) {
    if (p.m_openPending && p.Model()) {
      FlushPendingOpens();  // keeps the order of several popups
    }
  }

  // --- property sheets -----------------------------------------------------------------------

  void ActivatePage(Frame& f, int index) {
    ui::PropertySheet& s = *f.sheet;
    ui::PropertyPage* page = s.GetPage(index);
    s.SetActiveIndex(index);
    f.dlg = page;
    // Controls are built at the first visit only. A later visit finds them as they were left and
    // gets just OnSetActive.
    if (!page->WasShown()) {
      Open(*page);
      page->ResetEnd();
      page->MarkShown();
      Call([&] { page->OnInitDialog(); });
    }
    Call([&] { page->OnSetActive(); });
  }

  void SheetOk(Frame& f) {
    bool ok = true;
    // The active page is asked first; when it refuses, no page gets OnOK and the sheet stays open.
    if (auto* page = dynamic_cast<ui::PropertyPage*>(f.dlg)) Call([&] { ok = page->OnKillActive(); });
    if (!ok) return;  // the page keeps the sheet open
    Call([&] { f.sheet->ApplyOk(); });
    f.ended = true;
    f.result = ui::IDOK;
  }

  void SheetCancel(Frame& f) {
    // Cancelling does not ask the active page, so no page can hold the sheet open here.
    Call([&] { f.sheet->ApplyCancel(); });
    f.ended = true;
    f.result = ui::IDCANCEL;
  }

  int RunPropertySheet(ui::PropertySheet& sheet) override {
    Frame frame;
    frame.sheet = &sheet;
    frame.driven = sheet.IsScriptDriven();
    frame.baseDepth = m_depth;
    m_frames.push_back(&frame);
    int result = ui::IDCANCEL;
    // A sheet without pages is not run: it uses no script line, is still recorded, and returns
    // IDCANCEL.
    if (sheet.GetPageCount() > 0) {
      int first = sheet.GetActiveIndex();
      if (first < 0 || first >= sheet.GetPageCount()) first = 0;
      ActivatePage(frame, first);
      RunFrame(frame);
      result = frame.result;
    }
    m_frames.pop_back();
    std::string pages;
    for (int i = 0; i < sheet.GetPageCount(); ++i) pages += (i ? "," : "") + Q(sheet.GetPage(i)->Title());
    RecordEvent("{\"event\":\"sheet\",\"caption\":" + Q(sheet.Caption()) + ",\"pages\":[" + pages +
                "],\"result\":" + ResultJson(result) + "}");
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      ui::PropertyPage* page = sheet.GetPage(i);
      // A page that was not visited was not opened, so there is nothing to close for it.
      if (page->IsWindow()) Call([&] { Close(*page); });
    }
    return result;
  }

  // --- the pump ------------------------------------------------------------------------------

  struct Posted {
    // Weak, so a command posted to a window that closes before the next pass is dropped instead of
    // keeping the peer alive.
    std::weak_ptr<Peer> peer;
    bool close = false;
    int id = 0, notification = 0;
  };

  void Post(Peer& p, bool close, int id, int notification) {
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      m_posted.push_back({p.weak_from_this(), close, id, notification});
    }
    // Wakes Idle, so the window thread takes the item without sitting out its sleep.
    m_queueCv.notify_all();
  }

  bool ScriptEmpty() {
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    return m_script.empty();
  }

  bool NothingPosted() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_posted.empty();
  }

  bool HasTimers() const {
    for (const auto& p : m_peers)
      if (!p->m_timers.empty()) return true;
    return false;
  }

  // Runs what is queued for the window thread right now (no timers, no input).
  bool RunQueuedFunctions() {
    std::deque<QueuedCall*> work;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      // The queue is emptied under the lock and run without it: the functions may post or queue
      // more, which locks the same mutex.
      work.swap(m_calls);
    }
    for (QueuedCall* call : work) {
      std::exception_ptr error;
      Call([&] {
        try {
          call->fn();
        } catch (...) {
          error = std::current_exception();  // rethrown on the caller's thread
        }
      });
      {
        // The call lives on the waiting thread's stack and may vanish as soon as done is seen and
        // the lock is free. It must not be touched after this block, and error has to be in place
        // by then.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        call->error = error;
        call->done = true;
      }
      m_queueCv.notify_all();
    }
    return !work.empty();
  }

  bool RunPosted() {
    // Only what was posted before this pass: a handler that posts again waits for the next.
    std::deque<Posted> batch;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      batch.swap(m_posted);
    }
    bool did = false;
    while (!batch.empty()) {
      Posted item = batch.front();
      batch.pop_front();
      auto peer = item.peer.lock();
      // The window may have closed since the post, even through an earlier item of this batch.
      Dialog* dlg = peer ? peer->Model() : nullptr;
      if (!dlg) continue;
      did = true;
      if (item.close) {
        Call([&] { dlg->HandleClose(); });
      } else {
        Call([&] { dlg->HandleCommand(item.id, item.notification); });
      }
    }
    return did;
  }

  bool RunTimers() {
    const auto now = Clock::now();
    // Due timers are collected first and fired afterwards, because a handler may open or close
    // windows and set or kill timers, which would break the loops over both containers.
    std::vector<std::pair<std::weak_ptr<Peer>, unsigned>> due;
    for (auto& p : m_peers)
      for (auto& [id, t] : p->m_timers)
        if (t.due <= now) {
          // The next time counts from now, so missed periods are not made up: a 100 ms timer
          // noticed 350 ms late fires once and then 100 ms later. Set before the handler runs, it
          // also keeps a pump inside that handler from firing the same timer straight away.
          t.due = now + std::chrono::milliseconds(t.interval);
          due.emplace_back(p, id);
        }
    for (const auto& item : due) {
      const unsigned id = item.second;
      auto peer = item.first.lock();
      if (!peer || !peer->Model() || !peer->m_timers.count(id)) continue;  // killed meanwhile
      Dialog* dlg = peer->Model();
      Call([&] { dlg->HandleTimer(id); });
    }
    return !due.empty();
  }

  void DrainImmediate() {
    // The limit of 1000 passes keeps handlers that post to themselves again and again from holding
    // the window here; what is left waits for the ordinary pump.
    for (int guard = 0; guard < 1000; ++guard) {
      bool did = RunQueuedFunctions();
      did = RunPosted() || did;
      if (!did) break;
    }
  }

  // One non-blocking pass: queued calls, posted commands, due timers, then one verb.
  bool PumpOnce() {
    bool did = RunQueuedFunctions();
    // The call stands left of || so that it runs even when did is already true.
    did = RunPosted() || did;
    did = RunTimers() || did;
    if (m_frames.empty()) return did;
    // Only the topmost window takes verbs, while the windows below it still get their timers and
    // posted commands.
    Frame& f = *m_frames.back();
    if (!f.driven || FrameEnded(f)) return did;
    if (f.waiting) {
      // `wait-enabled` is over as soon as the control is enabled, or when its time runs out, which
      // is no error. For a plain wait the id is 0 and only the time counts.
      const bool enabled = f.waitEnabledId && f.dlg && f.dlg->IsItemEnabled(f.waitEnabledId);
      if (!enabled && Clock::now() < f.waitUntil) return did;
      f.waiting = false;
    }
    // One verb for each pass, so work a verb posts is done before the next verb is read.
    return TakeVerb(f) || did;
  }

  void Idle() {
    // Sleeps at most 5 ms, less when a timer or a plain wait is due earlier. `wait-enabled` has no
    // time of its own here, so its control is looked at again after each sleep.
    auto until = Clock::now() + std::chrono::milliseconds(5);
    for (const auto& p : m_peers)
      for (const auto& [id, t] : p->m_timers) until = std::min(until, t.due);
    if (!m_frames.empty() && m_frames.back()->waiting && !m_frames.back()->waitEnabledId)
      until = std::min(until, m_frames.back()->waitUntil);
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // The condition is tested under the mutex that guards both queues, so an item added just
    // before the sleep is not missed.
    m_queueCv.wait_until(lock, until, [&] { return !m_calls.empty() || !m_posted.empty(); });
  }

  void DispatchPending() override {
    // On another thread this does nothing, since windows and timers belong to the window thread.
    if (IsWindowThread()) PumpOnce();
  }

  // Reads and clears the flag in one step, so a key is not reported twice.
  bool TakeEscapeReleased() override { return m_escape.exchange(false); }

  void RunOnWindowThread(const std::function<void()>& fn) override {
    if (IsWindowThread()) {
      fn();
      return;
    }
    // Lives on this stack while the window thread works on it, so this function may not return
    // before done is set. The window thread has to keep pumping meanwhile: if it blocks waiting
    // for this thread, neither goes on.
    QueuedCall call;
    call.fn = fn;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_calls.push_back(&call);
    m_queueCv.notify_all();
    m_queueCv.wait(lock, [&] { return call.done; });
    // An exception from fn reaches the caller as if fn had run here.
    if (call.error) std::rethrow_exception(call.error);
  }

  bool IsWindowThread() const override { return std::this_thread::get_id() == m_windowThread; }

  // --- verbs ---------------------------------------------------------------------------------

  // True when the verb arrives while the window's logic is pumping (a wait), not in the
  // window's own loop: then keys are not turned into commands, as a plain dispatch loop does.
  bool InWait(const Frame& f) const { return m_depth > f.baseDepth; }

  ControlState& Target(Frame& f, const Line& line, const std::string& idText, int& id) {
    // ScriptError does not return, so the callers get a valid id and an existing control.
    if (!ParseInt(idText, id)) ScriptError(line, "not a control id", FrameEvent(f));
    ControlState* c = f.dlg ? f.dlg->FindControl(id) : nullptr;
    if (!c) ScriptError(line, "the window has no control " + idText, FrameEvent(f));
    return *c;
  }

  // Verbs for a hidden or disabled control are still checked for mistakes but then have no effect,
  // as a player could not use it either.
  static bool Usable(const ControlState& c) { return c.visible && c.enabled; }

  void MoveFocus(Dialog& dlg, int id) {
    // The new focus is set before the old control is told, so the kill-focus handler already sees
    // the new one. Only edit and combo boxes are told, and nothing is sent when the focus stays.
    const int old = dlg.GetFocusItem();
    dlg.SetFocusFromFrontEnd(id);
    if (old == id) return;
    const ControlState* c = dlg.FindControl(old);
    if (!c) return;
    if (c->kind == ControlKind::Edit) {
      Call([&] { dlg.HandleCommand(old, ui::EN_KILLFOCUS); });
    } else if (c->kind == ControlKind::ComboBox) {
      Call([&] { dlg.HandleCommand(old, ui::CBN_KILLFOCUS); });
    }
  }

  // Returns whether it did anything.
  bool TakeVerb(Frame& f) {
    Line line;
    if (!NextLine(line)) {
      // No line left: the player closes the window, and again a second later if it stays.
      if (f.closeSent && Clock::now() - f.closeSentAt < std::chrono::milliseconds(1000)) return false;
      // The window was asked before and stayed, and no timer or posted command is left that could
      // still close it, so the run ends with code 3 instead of hanging.
      if (f.closeSent && !HasTimers() && NothingPosted()) {
        std::fprintf(stderr, "headless: window %d did not close when it was closed\n", f.dlg ? f.dlg->TemplateId() : 0);
        std::_Exit(3);
      }
      f.closeSent = true;
      f.closeSentAt = Clock::now();
      CloseVerb(f);
      return true;
    }
    std::istringstream in(line.text);
    std::string verb;
    in >> verb;
    std::vector<std::string> args;
    // Skips the given words and then exactly one blank, so further blanks belong to the text: for
    // "set 5  a b " rest(2) is " a b ".
    auto rest = [&](size_t words) {
      // The text after the first `words` words, as written.
      const std::string& raw = line.raw;
      size_t pos = 0;
      for (size_t w = 0; w < words; ++w) {
        while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
        while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t') ++pos;
      }
      if (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
      return pos < raw.size() ? raw.substr(pos) : std::string();
    };
    for (std::string w; in >> w;) args.push_back(w);
    Dialog& dlg = *f.dlg;

    if (verb == "set" && !args.empty()) {
      int id = 0;
      ControlState& c = Target(f, line, args[0], id);
      const bool editable = c.kind == ControlKind::Edit ||
                            (c.kind == ControlKind::ComboBox && !(c.style & ui::style::DropDownList));
      if (!editable) ScriptError(line, "control " + args[0] + " takes no typed text", FrameEvent(f));
      // The line counts as used although nothing changed.
      if (!Usable(c) || (c.style & ui::style::ReadOnly)) return true;
      std::string text = rest(2);
      // Other characters are dropped and the digits kept: "12a45" becomes "1245".
      if (c.style & ui::style::Number)
        text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return !std::isdigit(static_cast<unsigned char>(ch)); }),
                   text.end());
      // Cut after the filter, counting bytes; with a limit of 3, "1245" becomes "124". A limit of
      // 0 means none.
      if (c.limitText > 0 && static_cast<int>(text.size()) > c.limitText) text.resize(c.limitText);
      // Focus moves before the text changes, so the kill-focus command of the previous control
      // comes before this control's change command.
      MoveFocus(dlg, id);
      dlg.SetTextFromUser(id, text);
      const int note = c.kind == ControlKind::Edit ? ui::EN_CHANGE : ui::CBN_EDITCHANGE;
      Call([&] { dlg.HandleCommand(id, note); });
    } else if (verb == "select" && args.size() == 2) {
      int id = 0, index = 0;
      ControlState& c = Target(f, line, args[0], id);
      if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::ListBox)
        ScriptError(line, "control " + args[0] + " is not a combo or list box", FrameEvent(f));
      // Entries count from 0. The index is checked even when the control cannot be used, so a
      // wrong script is still reported.
      if (!ParseInt(args[1], index) || index < 0 || index >= static_cast<int>(c.items.size()))
        ScriptError(line, "no entry " + args[1] + " in control " + args[0], FrameEvent(f));
      if (!Usable(c)) return true;
      MoveFocus(dlg, id);
      dlg.SetSelectionFromUser(id, index);
      Call([&] { dlg.HandleCommand(id, ui::CBN_SELCHANGE); });
    } else if (verb == "check" && args.size() == 2) {
      int id = 0;
      ControlState& c = Target(f, line, args[0], id);
      if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton)
        ScriptError(line, "control " + args[0] + " is not a check box", FrameEvent(f));
      if (args[1] != "0" && args[1] != "1") ScriptError(line, "check takes 0 or 1", FrameEvent(f));
      const int want = args[1] == "1" ? 1 : 0;
      // A box already in the wanted state gets no click, so the verb can be repeated without
      // effect.
      if (!Usable(c) || c.checked == want) return true;
      MoveFocus(dlg, id);
      dlg.SetCheckFromUser(id, want);
      Call([&] { dlg.HandleCommand(id, ui::BN_CLICKED); });
    } else if (verb == "click" && args.size() == 1) {
      int id = 0;
      // 1 and 2 are the results of OK and Cancel. A control with that id on the active page goes
      // first and is clicked as an ordinary one.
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
        ScriptError(line, "control " + args[0] + " is not a button", FrameEvent(f));
      if (!Usable(c)) return true;
      MoveFocus(dlg, id);
      // Only controls with AutoCheck change by themselves, and they do so before the command, so
      // the handler reads the new state. For the others the state is left to the handler.
      if (c.kind == ControlKind::CheckBox && (c.style & ui::style::AutoCheck)) {
        dlg.SetCheckFromUser(id, c.checked ? 0 : 1);
      } else if (c.kind == ControlKind::RadioButton && (c.style & ui::style::AutoCheck)) {
        dlg.SetCheckFromUser(id, 1);
      }
      Call([&] { dlg.HandleCommand(id, ui::BN_CLICKED); });
    } else if (verb == "key" && args.size() == 1 && (args[0] == "enter" || args[0] == "escape")) {
      KeyVerb(f, args[0] == "enter");
    } else if (verb == "close" && args.empty()) {
      CloseVerb(f);
    } else if (verb == "tab" && args.size() == 1 && f.sheet) {
      int index = 0;
      if (!ParseInt(args[0], index) || index < 0 || index >= f.sheet->GetPageCount())
        ScriptError(line, "the sheet has no page " + args[0], FrameEvent(f));
      // Choosing the tab that is already active calls neither OnKillActive nor OnSetActive.
      if (index == f.sheet->GetActiveIndex()) return true;
      bool leave = true;
      if (auto* page = dynamic_cast<ui::PropertyPage*>(f.dlg)) Call([&] { leave = page->OnKillActive(); });
      // A page that refuses to be left stays active, and the script goes on with its next line
      // there.
      if (leave) ActivatePage(f, index);
    } else if (verb == "wait" && args.size() == 1) {
      int ms = 0;
      if (!ParseInt(args[0], ms) || ms < 0) ScriptError(line, "wait takes milliseconds", FrameEvent(f));
      // Nothing blocks here: PumpOnce holds back further verbs until the wait is over, while
      // timers and posted commands go on.
      f.waiting = true;
      f.waitEnabledId = 0;
      f.waitUntil = Clock::now() + std::chrono::milliseconds(ms);
    } else if (verb == "wait-enabled" && args.size() == 2) {
      int id = 0, ms = 0;
      if (!ParseInt(args[0], id)) ScriptError(line, "not a control id", FrameEvent(f));
      if (!ParseInt(args[1], ms) || ms < 0) ScriptError(line, "wait-enabled takes milliseconds", FrameEvent(f));
      f.waiting = true;
      f.waitEnabledId = id;
      f.waitUntil = Clock::now() + std::chrono::milliseconds(ms);
    } else if (verb == "dump" && args.empty()) {
      RecordEvent(StateLine(dlg));
    } else {
      // A known verb with the wrong number of arguments ends here as well, because each branch
      // tests the count.
      ScriptError(line, "not a verb for the window " + std::to_string(dlg.TemplateId()), FrameEvent(f));
    }
    return true;
  }

  void KeyVerb(Frame& f, bool enter) {
    Dialog& dlg = *f.dlg;
    // During a wait Enter is dropped, and Escape is kept in m_escape until TakeEscapeReleased
    // collects it.
    if (InWait(f)) {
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
      Call([&] { dlg.HandleCommand(ui::IDCANCEL, ui::BN_CLICKED); });
      return;
    }
    // Enter presses the push button that has the focus, else the default button when it
    // can be pressed. Owner-drawn buttons never become the default, so they pass it on.
    int def = ui::IDOK;
    // The first remaining control with the default style wins; without one Enter means IDOK.
    for (const ControlState& c : dlg.Controls())
      if (!c.destroyed && (c.style & ui::style::DefaultButton)) {
        def = c.id;
        break;
      }
    if (const ControlState* c = dlg.FindControl(dlg.GetFocusItem()); c && c->kind == ControlKind::PushButton)
      def = c->id;
    // A disabled button swallows Enter. An id without a control is still sent, so a dialog without
    // an OK button gets its IDOK command.
    if (const ControlState* c = dlg.FindControl(def); c && !c->enabled) return;
    Call([&] { dlg.HandleCommand(def, ui::BN_CLICKED); });
  }

  void CloseVerb(Frame& f) {
    // Closing a sheet is the same as cancelling it. A dialog decides in HandleClose and may stay
    // open.
    if (f.sheet) {
      SheetCancel(f);
      return;
    }
    Dialog& dlg = *f.dlg;
    Call([&] { dlg.HandleClose(); });
  }

  std::string StateLine(const Dialog& dlg) const {
    std::string s = "{\"event\":\"state\",\"template\":" + std::to_string(dlg.TemplateId()) +
                    ",\"title\":" + Q(dlg.GetWindowText()) + ",\"controls\":{";
    bool first = true;
    std::vector<int> seen;
    for (const ControlState& c : dlg.Controls()) {
      // The ids become keys of one JSON object, so only the first control with an id is listed,
      // and statics without an id are left out.
      if (c.destroyed || c.id < 0 || std::find(seen.begin(), seen.end(), c.id) != seen.end()) continue;
      seen.push_back(c.id);
      // A password appears as one asterisk for each byte, so the transcript shows its length but
      // not its text.
      const std::string text = (c.style & ui::style::Password) ? std::string(c.text.size(), '*') : c.text;
      s += (first ? "\"" : ",\"") + std::to_string(c.id) + "\":{\"text\":" + Q(text) +
           ",\"visible\":" + (c.visible ? "true" : "false") + ",\"enabled\":" + (c.enabled ? "true" : "false");
      first = false;
      if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::ListBox) {
        s += ",\"items\":[";
        for (size_t i = 0; i < c.items.size(); ++i) s += (i ? "," : "") + Q(c.items[i]);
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

  // --- images and the screen -------------------------------------------------------------------

  static bool ReadHead(const std::string& path, unsigned char* buf, size_t n) {
    // A file shorter than n bytes fails here, so callers may read the whole buffer.
    std::ifstream in(path, std::ios::binary);
    return in && in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n)) &&
           static_cast<size_t>(in.gcount()) == n;
  }

  std::unique_ptr<ui::Image> LoadBitmap(const std::string& path, ui::Size scaleTo) override {
    // 14 bytes of file header and the first 12 of the bitmap header. The later headers' width is
    // at 14 + 4 = 18 and their height at 14 + 8 = 22.
    unsigned char h[26];
    if (!ReadHead(path, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return nullptr;
    const std::uint32_t headerSize = Le32(h + 14);
    int w = 0, hgt = 0;
    if (headerSize == 12) {  // the old core header: 16-bit sizes
      w = Le16(h + 18);
      hgt = Le16(h + 20);
    } else if (headerSize >= 40) {
      w = static_cast<std::int32_t>(Le32(h + 18));
      hgt = static_cast<std::int32_t>(Le32(h + 22));
      if (hgt < 0) hgt = -hgt;  // top-down rows
    } else {
      return nullptr;
    }
    if (w <= 0 || hgt <= 0) return nullptr;
    // A requested size replaces the file's own, but only after the header has proved valid. {0,0}
    // keeps the natural size.
    if (scaleTo.cx > 0 && scaleTo.cy > 0) return std::make_unique<SizedImage>(scaleTo);
    return std::make_unique<SizedImage>(ui::Size{w, hgt});
  }

  std::unique_ptr<ui::Image> LoadIcon(const std::string& path) override {
    unsigned char h[8];
    // Eight bytes cover the 6-byte directory header and the width and height bytes of the first
    // entry. Type 1 is an icon; other types and an empty directory are refused.
    if (!ReadHead(path, h, sizeof h) || Le16(h) != 0 || Le16(h + 2) != 1 || Le16(h + 4) == 0) return nullptr;
    // The first image of the icon; a zero byte means 256.
    return std::make_unique<SizedImage>(ui::Size{h[6] ? h[6] : 256, h[7] ? h[7] : 256});
  }

  ui::Size ScreenSize() override { return m_screen; }
  bool WebViewAvailable() override { return false; }

  std::vector<std::shared_ptr<Peer>> m_peers;
  // Guarded by m_queueMutex, unlike m_peers, which only the window thread may touch.
  std::deque<Posted> m_posted;

 private:
  std::thread::id m_windowThread;
  FILE* m_out = nullptr;
  bool m_ownOut = false;
  std::mutex m_outMutex;
  std::mutex m_scriptMutex;
  std::deque<Line> m_script;
  ui::Size m_screen;
  // Innermost window last. The frames live on the stacks of RunModal and RunPropertySheet, which
  // push and pop them in pairs.
  std::vector<Frame*> m_frames;
  // The number of Call blocks now running on the window thread.
  int m_depth = 0;
  std::atomic<bool> m_escape{false};
  std::mutex m_queueMutex;
  std::condition_variable m_queueCv;
  // Points to objects on the waiting threads' stacks; guarded by m_queueMutex.
  std::deque<QueuedCall*> m_calls;
};

// Defined down here because these bodies need the complete HeadlessFrontEnd, which is only
// declared above Peer.
void Peer::TitleChanged() { m_fe.TitleChangedFor(*this); }

void Peer::SetFocusTo(int id) {
  if (m_dlg) m_fe.MoveFocus(*m_dlg, id);
}

void Peer::PostCommand(int id, int notification) { m_fe.Post(*this, false, id, notification); }

void Peer::PostClose() { m_fe.Post(*this, true, 0, 0); }

void Peer::Navigate(int id, const std::string& url, const std::string&) {
  if (!m_dlg) return;
  // The request is only recorded: no page is loaded, so the page for errors is not used.
  m_fe.RecordEvent("{\"event\":\"navigate\",\"template\":" + std::to_string(m_dlg->TemplateId()) +
                   ",\"id\":" + std::to_string(id) + ",\"url\":" + Q(url) + "}");
}

}  // namespace

// Has to be called on the thread that will run the windows, since the constructor remembers it.
// The caller owns the result, while SetFrontEnd keeps only a pointer.
std::unique_ptr<ui::FrontEnd> CreateHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }
