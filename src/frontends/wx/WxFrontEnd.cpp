// SPDX-License-Identifier: MIT
#include "frontends/wx/WxFrontEnd.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontdlg.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "frontends/wx/ProgramIcon.h"
#include "ui/Dialog.h"
#include "ui/DialogFace.h"
#include "ui/ImageHeader.h"
#include "ui/PropertySheet.h"
#include "frontends/wx/WxFrontEndImpl.h"
#include "frontends/wx/WxHost.h"
#include "frontends/wx/WxPageViews.h"
#include "frontends/wx/WxPainter.h"

namespace wxfe {
namespace {

FrontEndWx* g_fe = nullptr;

// The toolkit's own checks end in a dialog ("An assertion failed!") that a player can
// neither understand nor get rid of; they go to the error log instead.
void LogToolkitAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  std::string text = "Toolkit assertion failed in " + std::string(func.utf8_str()) + " (" +
                     std::string(file.utf8_str()) + ":" + std::to_string(line) + "): " + std::string(cond.utf8_str());
  if (!msg.empty()) text += " (" + std::string(msg.utf8_str()) + ")";
  ui::LogProblem(text);
}

class LauncherApp : public wxApp {
 public:
  // The launcher's own start-up reads its command line; wx must not.
  bool OnInit() override { return true; }
};

// GTK's default theme pads entries and buttons far beyond what a dialog-unit layout
// leaves them. A tighter style keeps the controls inside their template rectangles.
// GTK is reached through the process's own symbols: wx links it, and its headers are
// not part of this build.
void ApplyCompactStyle() {
  using NewFn = void* (*)();
  using LoadFn = int (*)(void*, const char*, long, void**);
  using ScreenFn = void* (*)();
  using AddFn = void (*)(void*, void*, unsigned);
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return;
  auto cssNew = reinterpret_cast<NewFn>(dlsym(self, "gtk_css_provider_new"));
  auto cssLoad = reinterpret_cast<LoadFn>(dlsym(self, "gtk_css_provider_load_from_data"));
  auto screen = reinterpret_cast<ScreenFn>(dlsym(self, "gdk_screen_get_default"));
  auto add = reinterpret_cast<AddFn>(dlsym(self, "gtk_style_context_add_provider_for_screen"));
  if (!cssNew || !cssLoad || !screen || !add || !screen()) return;
  static const char kCss[] =
      "button { min-height: 0; min-width: 0; padding: 0 4px; }"
      "entry { min-height: 0; padding: 0 3px; }"
      "combobox button, combobox entry { min-height: 0; padding-top: 0; padding-bottom: 0; }"
      "combobox box.linked button { padding: 0 4px; }"
      "checkbutton, radiobutton { min-height: 0; padding: 0; }"
      "check, radio { min-width: 11px; min-height: 11px; margin: 0 3px 0 0; }"
      "notebook tab { min-height: 0; padding: 2px 8px; }"
      "scrollbar slider { min-width: 8px; min-height: 8px; }";
  void* provider = cssNew();
  cssLoad(provider, kCss, -1, nullptr);
  add(screen(), provider, 800 /* above the theme and the application's settings */);
}

// Sends what the process asked of the display so far. A hidden window otherwise stays on
// the screen until the thread next reads events, which after a window ends may be seconds
// away (the next step's work runs first).
void FlushDisplay() {
  using DisplayFn = void* (*)();
  using FlushFn = void (*)(void*);
  static const auto fns = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    return std::pair{self ? reinterpret_cast<DisplayFn>(dlsym(self, "gdk_display_get_default")) : nullptr,
                     self ? reinterpret_cast<FlushFn>(dlsym(self, "gdk_display_flush")) : nullptr};
  }();
  if (!fns.first || !fns.second) return;
  if (void* display = fns.first()) fns.second(display);
}

// The templates' face. "MS Shell Dlg" of the property pages names the same face.
constexpr const char kTemplateFace[] = "MS Sans Serif";

// A face wx is asked for but that is not installed comes back under the name it was
// asked for, so only the faces the font library lists are candidates.
wxFont ChooseDialogFont() {
  std::vector<std::string> installed;
  for (const wxString& f : wxFontEnumerator::GetFacenames()) installed.push_back(FromWx(f));
  const std::string face = ui::ChooseDialogFace(kTemplateFace, installed);
  if (!face.empty()) {
    wxFont f(wxFontInfo(8).FaceName(ToWx(face)));
    if (f.IsOk()) return f;
  }
  return wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
}

wxIconBundle BuiltInIcons() {
  const ProgramIconPixels& px = ProgramIcon();
  wxImage img(px.size, px.size);
  img.InitAlpha();
  for (int y = 0; y < px.size; ++y)
    for (int x = 0; x < px.size; ++x) {
      const std::uint8_t* p = &px.rgba[(y * px.size + x) * 4];
      img.SetRGB(x, y, p[0], p[1], p[2]);
      img.SetAlpha(x, y, p[3]);
    }
  wxIconBundle icons;
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(img));
  icons.AddIcon(icon);
  return icons;
}

// Every image of an icon file, so the task bar and the title bar each take the size
// that suits them; empty when the file holds none that loads.
wxIconBundle IconsOfFile(const std::string& path) {
  wxLogNull quiet;
  wxIconBundle icons;
  if (path.empty()) return icons;
  const wxString file = ToWx(path);
  const int count = wxImage::GetImageCount(file, wxBITMAP_TYPE_ICO);
  for (int i = 0; i < count; ++i) {
    wxImage img;
    if (!img.LoadFile(file, wxBITMAP_TYPE_ICO, i) || !img.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(img));
    icons.AddIcon(icon);
  }
  if (icons.IsEmpty()) {
    wxImage img;
    if (img.LoadFile(file, wxBITMAP_TYPE_ANY) && img.IsOk()) {
      wxIcon icon;
      icon.CopyFromBitmap(wxBitmap(img));
      icons.AddIcon(icon);
    }
  }
  return icons;
}

}  // namespace

// Sees every key of every launcher window: the waits ask whether Escape was released.
// Only a press and its release both seen inside a wait's pump count: the release of an
// Escape that went Back, or closed a window, must not cancel the next login. The release
// can be seen before its press (the toplevel's signal comes first when the press is held
// up on its way, as on a loaded machine): the press is then matched to it by the X time.
class FrontEndWx::KeyFilter : public wxEventFilter {
 public:
  explicit KeyFilter(FrontEndWx& fe) : m_fe(fe) { wxEvtHandler::AddFilter(this); }
  ~KeyFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& e) override {
    const wxEventType type = e.GetEventType();
    if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP) return Event_Skip;
    if (static_cast<wxKeyEvent&>(e).GetKeyCode() != WXK_ESCAPE) return Event_Skip;
    const unsigned long time = static_cast<unsigned long>(e.GetTimestamp());
    if (type == wxEVT_KEY_UP) {
      Released(time);
    } else {
      Pressed(time);
    }
    return Event_Skip;
  }
  void Pressed(unsigned long time) {
    // The hook and the key-down of one press.
    if (m_havePress && time == m_pressTime) return;
    m_havePress = true;
    m_pressTime = time;
    if (m_early && time <= m_earlyTime) {
      m_early = false;
      if (m_earlyInPump && m_fe.InPump()) m_fe.NoteEscapeReleased();
      m_pressedInPump = false;
      return;
    }
    m_early = false;
    m_pressedInPump = m_fe.InPump();
  }
  void Released(unsigned long time) {
    // The toplevel's signal and wx's key-up of one release.
    if (m_haveRelease && time == m_releaseTime) return;
    m_haveRelease = true;
    m_releaseTime = time;
    if (m_pressedInPump) {
      if (m_fe.InPump()) m_fe.NoteEscapeReleased();
      m_pressedInPump = false;
      return;
    }
    // No press of this release yet: it may still come.
    m_early = true;
    m_earlyTime = time;
    m_earlyInPump = m_fe.InPump();
  }

 private:
  FrontEndWx& m_fe;
  bool m_pressedInPump = false;
  bool m_havePress = false, m_haveRelease = false;
  unsigned long m_pressTime = 0, m_releaseTime = 0;
  bool m_early = false;  // a release came with no press before it
  bool m_earlyInPump = false;
  unsigned long m_earlyTime = 0;
};

// A modal window opened inside a wait (a worker's message box) runs a loop of its own:
// there Enter and Escape are that window's keys again, as in any modal loop.
class FrontEndWx::ModalHook : public wxModalDialogHook {
 public:
  explicit ModalHook(FrontEndWx& fe) : m_fe(fe) { Register(); }
  ~ModalHook() override { Unregister(); }

 protected:
  int Enter(wxDialog*) override {
    m_saved.push_back(m_fe.m_pumpDepth);
    m_fe.m_pumpDepth = 0;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {
    // The dialog is hidden by now: off the screen before whatever comes next.
    FlushDisplay();
    if (m_saved.empty()) return;
    m_fe.m_pumpDepth = m_saved.back();
    m_saved.pop_back();
  }

 private:
  FrontEndWx& m_fe;
  std::vector<int> m_saved;
};

class FrontEndWx::DisplayWatch : public wxTimer {
 public:
  explicit DisplayWatch(FrontEndWx& fe) : m_fe(fe), m_size(wxGetDisplaySize()) { Start(1000); }
  void Notify() override {
    const wxSize now = wxGetDisplaySize();
    if (now == m_size) return;
    m_size = now;
    m_fe.DisplayChanged();
  }

 private:
  FrontEndWx& m_fe;
  wxSize m_size;
};

void FrontEndWx::DisplayChanged() {
  std::vector<std::shared_ptr<WindowHost>> live;
  for (auto& [dlg, weak] : m_hosts)
    if (auto h = weak.lock(); h && h->Model() && h->Container() == h->Top()) live.push_back(h);
  for (auto& h : live)
    if (ui::Dialog* model = h->Model()) model->OnDisplayChange();
}

FrontEndWx& Fe() { return *g_fe; }
bool HasFrontEndWx() { return g_fe != nullptr; }

void FrontEndWx::EscapeKeyUp(unsigned long time) {
  if (m_filter) m_filter->Released(time);
}

FrontEndWx::FrontEndWx() : m_windowThread(std::this_thread::get_id()) {
  g_fe = this;
  wxInitAllImageHandlers();
  ApplyCompactStyle();
  m_font = ChooseDialogFont();
  m_icons = BuiltInIcons();
  m_filter = std::make_unique<KeyFilter>(*this);
  m_modalHook = std::make_unique<ModalHook>(*this);
  m_displayWatch = std::make_unique<DisplayWatch>(*this);
}

FrontEndWx::~FrontEndWx() {
  m_displayWatch.reset();
  m_modalHook.reset();
  m_filter.reset();
  // Posted calls may refer to windows that are gone; windows destroyed late go with wx.
  if (wxTheApp) wxTheApp->DeletePendingEvents();
  g_fe = nullptr;
  wxEntryCleanup();
}

void FrontEndWx::Register(ui::Dialog* dlg, std::shared_ptr<WindowHost> host) { m_hosts[dlg] = host; }
void FrontEndWx::Unregister(ui::Dialog* dlg) { m_hosts.erase(dlg); }

wxWindow* FrontEndWx::WindowOf(const ui::Dialog* dlg) const {
  if (!dlg) return nullptr;
  auto it = m_hosts.find(dlg);
  if (it == m_hosts.end()) return nullptr;
  auto h = it->second.lock();
  return h ? h->Top() : nullptr;
}

namespace {

// A modal window opened from another window hands the keyboard back to the control that
// opened it: left to the toolkit, the focus goes to the main window (the common dialogs'
// owner, blocked while a sheet is up) or nowhere, and the player's next key is lost.
class ModalFocus {
 public:
  ModalFocus() {
    wxWindow* focus = wxWindow::FindFocus();
    m_focus = focus;
    if (focus) m_top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(focus));
  }
  ~ModalFocus() {
    if (!m_top || !m_top->IsShown()) return;
    m_top->Raise();
    // Only when the window's own focus went too: setting it again would move it away
    // from a field that the window's logic focuses next, and back, and the field's
    // check would speak twice.
    if (wxWindow* now = wxWindow::FindFocus(); now && wxGetTopLevelParent(now) == m_top.get()) return;
    if (m_focus && m_focus->IsShownOnScreen() && m_focus->IsEnabled()) m_focus->SetFocus();
  }
  ModalFocus(const ModalFocus&) = delete;
  ModalFocus& operator=(const ModalFocus&) = delete;
  // The window the keyboard is in, when it is one still shown; else fallback.
  wxWindow* Owner(wxWindow* fallback) const {
    if (m_top && m_top->IsShown()) return m_top.get();
    return fallback;
  }

 private:
  wxWeakRef<wxWindow> m_focus;
  wxWeakRef<wxTopLevelWindow> m_top;
};

}  // namespace

wxWindow* FrontEndWx::ParentFor(const ui::Dialog* owner) const {
  if (wxWindow* w = WindowOf(owner)) return w;
  return WindowOf(ui::GetMainWindow());
}

static long DialogStyle(const ui::DialogTemplate* t) {
  if (!t) return wxDEFAULT_DIALOG_STYLE;
  namespace ds = ui::dialogstyle;
  long style = 0;
  if (t->style & ds::Caption) style |= wxCAPTION;
  if (t->style & ds::SysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (t->style & ds::MinimizeBox) style |= wxMINIMIZE_BOX;
  // GTK maximises only a window it may resize; the logic lays out any size it is given.
  if (t->style & ds::MaximizeBox) style |= wxMAXIMIZE_BOX | wxRESIZE_BORDER;
  if (!style) style = wxBORDER_SIMPLE;
  return style;
}

std::shared_ptr<WindowHost> FrontEndWx::Open(ui::Dialog& dlg, bool modal) {
  dlg.ResetEnd();
  dlg.BuildControls();
  const ui::DialogTemplate* t = dlg.Template();
  std::string title = dlg.GetWindowText();
  if (title.empty() && t) title = t->caption;
  wxWindow* parent = WindowOf(dlg.Parent());
  long style = DialogStyle(t);
  if (!parent) style |= wxDIALOG_NO_PARENT;
  auto* w = new HostDialog(parent, ToWx(title), style);
  w->SetIcons(m_icons);
  auto host = std::make_shared<WindowHost>(*this, dlg, w, w);
  w->host = host;
  host->Build();
  if (!t || (t->style & ui::dialogstyle::Centre)) w->CentreOnScreen();
  else w->CentreOnParent();
  w->Bind(wxEVT_CHAR_HOOK, [h = host.get()](wxKeyEvent& e) {
    if (!h->HandleKey(e)) e.Skip();
  });
  w->Bind(wxEVT_CLOSE_WINDOW, [h = host.get(), w](wxCloseEvent& e) {
    if (h->Model()) {
      e.Veto();
      h->HandleCloseRequest();
    } else {
      w->Destroy();
    }
  });
  Register(&dlg, host);
  dlg.AttachPeer(host.get());
  dlg.SetLive(true);
  host->ReportWindowRect();
  host->BeginEvents();
  dlg.OnInitDialog();
  host->RealiseWebViews();
  return host;
}

void FrontEndWx::Close(ui::Dialog& dlg, const std::shared_ptr<WindowHost>& host) {
  if (host->Model()) dlg.OnDestroy();
  host->Teardown();
  dlg.SetLive(false);
  Unregister(&dlg);
}

int FrontEndWx::RunModal(ui::Dialog& dlg) {
  ModalFocus back;
  std::shared_ptr<WindowHost> host = Open(dlg, true);
  auto* w = static_cast<HostDialog*>(host->Top());
  if (!dlg.EndRequested()) w->ShowModal();
  const int result = dlg.Result();
  Close(dlg, host);
  w->Hide();
  w->Destroy();
  FlushDisplay();
  return result;
}

bool FrontEndWx::CreateModeless(ui::Dialog& dlg) {
  std::shared_ptr<WindowHost> host = Open(dlg, false);
  if (!dlg.IsWindow()) return false;
  host->Top()->Show();
  host->Top()->Update();
  return true;
}

void FrontEndWx::DestroyModeless(ui::Dialog& dlg) {
  auto it = m_hosts.find(&dlg);
  if (it == m_hosts.end()) {
    dlg.SetLive(false);
    return;
  }
  std::shared_ptr<WindowHost> host = it->second.lock();
  if (!host) {
    Unregister(&dlg);
    dlg.SetLive(false);
    return;
  }
  Close(dlg, host);
  host->Top()->Hide();
  // Deferred: this may run inside one of the window's own handlers.
  host->Top()->Destroy();
  FlushDisplay();
}

// ---- property sheets -----------------------------------------------------------

int FrontEndWx::RunPropertySheet(ui::PropertySheet& sheet) {
  HostDialog dlg(ParentFor(sheet.Parent()), ToWx(sheet.Caption()), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  dlg.SetIcons(m_icons);
  dlg.SetFont(m_font);
  auto* book = new wxNotebook(&dlg, wxID_ANY);
  const int count = sheet.GetPageCount();
  std::vector<wxPanel*> panels(count, nullptr);
  std::vector<std::shared_ptr<WindowHost>> hosts(count);
  wxSize biggest(0, 0);
  const wxSize base = WindowHost::BaseUnits(m_font);
  for (int i = 0; i < count; ++i) {
    ui::PropertyPage* page = sheet.GetPage(i);
    page->SetSheet(&sheet);
    panels[i] = new wxPanel(book, wxID_ANY);
    panels[i]->SetFont(m_font);
    book->AddPage(panels[i], ToWx(page->Title()));
    if (const ui::DialogTemplate* t = page->Template())
      biggest.IncTo(wxSize((t->cx * base.x + 2) / 4, (t->cy * base.y + 4) / 8));
  }
  for (auto* p : panels) p->SetMinSize(biggest);

  // A page's controls exist from its first activation on.
  auto build = [&](int i) {
    if (i < 0 || i >= count || hosts[i]) return;
    ui::PropertyPage* page = sheet.GetPage(i);
    page->ResetEnd();
    page->BuildControls();
    auto host = std::make_shared<WindowHost>(*this, *page, panels[i], &dlg);
    host->Build();
    hosts[i] = host;
    Register(page, host);
    page->AttachPeer(host.get());
    page->SetLive(true);
    page->MarkShown();
    host->BeginEvents();
    page->OnInitDialog();
  };
  bool ending = false;
  int result = ui::IDCANCEL;
  auto finish = [&](int r) {
    if (ending) return;
    if (r == ui::IDOK) {
      ui::PropertyPage* active = sheet.GetPage(book->GetSelection());
      if (active && !active->OnKillActive()) return;
      sheet.ApplyOk();
    } else {
      sheet.ApplyCancel();
    }
    ending = true;
    result = r;
    dlg.EndModal(r);
  };

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(&dlg, wxID_ANY, "OK");
  auto* cancel = new wxButton(&dlg, wxID_ANY, "Cancel");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(cancel, 0, wxRIGHT, 6);
  std::vector<wxWindow*> sheetButtons{ok, cancel};
  if (sheet.HasApplyButton()) {
    auto* apply = new wxButton(&dlg, wxID_ANY, "&Apply");
    apply->Disable();
    buttons->Add(apply, 0, wxRIGHT, 6);
    sheetButtons.push_back(apply);
  }
  if (sheet.HasHelpButton()) {
    auto* help = new wxButton(&dlg, wxID_ANY, "Help");
    help->Disable();
    buttons->Add(help, 0, wxRIGHT, 6);
    sheetButtons.push_back(help);
  }
  ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { finish(ui::IDOK); });
  cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { finish(ui::IDCANCEL); });
  dlg.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
    e.Veto();
    finish(ui::IDCANCEL);
  });
  dlg.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      if (!InPump()) finish(ui::IDCANCEL);
      return;
    }
    if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) {
      wxWindow* focus = wxWindow::FindFocus();
      if (dynamic_cast<wxButton*>(focus)) {
        e.Skip();
        return;
      }
      if (!InPump()) finish(ui::IDOK);
      return;
    }
    const int page = book->GetSelection();
    WindowHost* host = page >= 0 && page < count ? hosts[page].get() : nullptr;
    if (e.GetKeyCode() == WXK_TAB && !e.ControlDown() && !e.AltDown()) {
      // The tabs, the page's controls in their template's order, then the sheet's buttons.
      std::vector<wxWindow*> stops{book};
      if (host) {
        const std::vector<wxWindow*> own = host->TabStops();
        stops.insert(stops.end(), own.begin(), own.end());
      }
      for (wxWindow* b : sheetButtons)
        if (b->IsEnabled() && b->IsShown()) stops.push_back(b);
      wxWindow* now = MoveFocus(stops, e.ShiftDown());
      if (host) host->NoteFocus(now);
      return;
    }
    const int key = e.GetKeyCode();
    if (host && e.AltDown() && !e.ControlDown() && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) &&
        !InPump() && host->HandleMnemonic(key))
      return;
    e.Skip();
  });
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [&](wxBookCtrlEvent& e) {
    const int old = e.GetOldSelection();
    if (old >= 0 && old < count && hosts[old] && !sheet.GetPage(old)->OnKillActive()) e.Veto();
  });
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&](wxBookCtrlEvent& e) {
    const int i = e.GetSelection();
    if (i < 0 || i >= count) return;
    build(i);
    sheet.SetActiveIndex(i);
    sheet.GetPage(i)->OnSetActive();
  });

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(book, 1, wxEXPAND | wxALL, 6);
  top->Add(buttons, 0, wxEXPAND | wxBOTTOM, 6);
  dlg.SetSizerAndFit(top);
  dlg.CentreOnScreen();

  int first = sheet.GetActiveIndex();
  if (first < 0 || first >= count) first = 0;
  if (count > 0) {
    build(first);
    book->ChangeSelection(first);
    sheet.SetActiveIndex(first);
    sheet.GetPage(first)->OnSetActive();
  }
  dlg.ShowModal();
  for (int i = 0; i < count; ++i) {
    if (!hosts[i]) continue;
    ui::PropertyPage* page = sheet.GetPage(i);
    page->OnDestroy();
    hosts[i]->Teardown();
    page->SetLive(false);
    Unregister(page);
  }
  dlg.DestroyChildren();
  return result;
}

// ---- message boxes --------------------------------------------------------------

namespace {

wxArtID ArtFor(ui::Icon icon) {
  switch (icon) {
    case ui::Icon::Information: return wxART_INFORMATION;
    case ui::Icon::Exclamation: return wxART_WARNING;
    case ui::Icon::Stop: return wxART_ERROR;
    case ui::Icon::Question: return wxART_QUESTION;
    case ui::Icon::None: break;
  }
  return wxArtID();
}

// The system's message box in one form for every button set (wx has no Abort/Retry/
// Ignore set, and GTK's own box is placed by the window manager alone): centred on the
// screen, Enter and the focus on the default button (the first unless asked otherwise),
// Escape and the close box answering as the framework's box does (Cancel when there is
// one, OK for a lone OK, else nothing).
ui::Answer MessageDialog(wxWindow* parent, const wxString& text, const wxString& caption, ui::Buttons buttons,
                         ui::Icon icon, std::optional<ui::Answer> defaultAnswer = std::nullopt) {
  struct Choice {
    const char* label;
    ui::Answer answer;
  };
  std::vector<Choice> choices;
  switch (buttons) {
    case ui::Buttons::Ok: choices = {{"OK", ui::Answer::Ok}}; break;
    case ui::Buttons::OkCancel: choices = {{"OK", ui::Answer::Ok}, {"Cancel", ui::Answer::Cancel}}; break;
    case ui::Buttons::YesNo: choices = {{"&Yes", ui::Answer::Yes}, {"&No", ui::Answer::No}}; break;
    case ui::Buttons::RetryCancel: choices = {{"&Retry", ui::Answer::Retry}, {"Cancel", ui::Answer::Cancel}}; break;
    case ui::Buttons::AbortRetryIgnore:
      choices = {{"&Abort", ui::Answer::Abort}, {"&Retry", ui::Answer::Retry}, {"&Ignore", ui::Answer::Ignore}};
      break;
  }
  std::optional<ui::Answer> escape;
  for (const Choice& c : choices)
    if (c.answer == ui::Answer::Cancel) escape = c.answer;
  if (buttons == ui::Buttons::Ok) escape = ui::Answer::Ok;

  wxDialog dlg(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | (escape ? wxCLOSE_BOX : 0));
  dlg.SetIcons(Fe().WindowIcons());
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  const wxArtID art = ArtFor(icon);
  if (!art.empty())
    body->Add(new wxStaticBitmap(&dlg, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0, wxALL, 12);
  auto* label = new wxStaticText(&dlg, wxID_ANY, text);
  label->Wrap(480);
  body->Add(label, 1, wxALL | wxALIGN_CENTRE_VERTICAL, 12);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  ui::Answer answer = escape ? *escape : choices.front().answer;
  wxButton* def = nullptr;
  for (const Choice& c : choices) {
    auto* b = new wxButton(&dlg, wxID_ANY, c.label);
    const ui::Answer a = c.answer;
    b->Bind(wxEVT_BUTTON, [&dlg, &answer, a](wxCommandEvent&) {
      answer = a;
      dlg.EndModal(static_cast<int>(a));
    });
    if (!def || (defaultAnswer && a == *defaultAnswer)) def = b;
    row->Add(b, 0, wxRIGHT, 8);
  }
  row->AddStretchSpacer();
  def->SetDefault();
  def->SetFocus();
  // Showing the box puts the focus on its first button again, and Enter presses the
  // focused one: the focus moves once the box is up.
  dlg.Bind(wxEVT_INIT_DIALOG, [def](wxInitDialogEvent& e) {
    e.Skip();
    def->SetFocus();
  });
  dlg.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
    e.Veto();
    if (!escape) return;
    answer = *escape;
    dlg.EndModal(static_cast<int>(answer));
  });
  dlg.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
    if (e.GetKeyCode() != WXK_ESCAPE) {
      e.Skip();
      return;
    }
    if (!escape || Fe().InPump()) return;
    answer = *escape;
    dlg.EndModal(static_cast<int>(answer));
  });
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 1, wxEXPAND);
  top->Add(row, 0, wxEXPAND | wxBOTTOM, 10);
  dlg.SetSizerAndFit(top);
  dlg.CentreOnScreen();
  dlg.ShowModal();
  return answer;
}

}  // namespace

ui::Answer FrontEndWx::ShowMessageBox(const std::string& text, const std::string& caption, ui::Buttons buttons,
                                      ui::Icon icon, ui::Dialog* owner) {
  if (!IsWindowThread()) {
    ui::Answer a = ui::Answer::Cancel;
    RunOnWindowThread([&] { a = ShowMessageBox(text, caption, buttons, icon, owner); });
    return a;
  }
  ModalFocus back;
  return MessageDialog(ParentFor(owner), ToWx(text), ToWx(caption), buttons, icon);
}

ui::Answer FrontEndWx::ShowMessageBoxWithDefault(const std::string& text, const std::string& caption,
                                                 ui::Buttons buttons, ui::Icon icon, ui::Dialog* owner,
                                                 ui::DefaultButton defaultButton) {
  if (!IsWindowThread()) {
    ui::Answer a = ui::Answer::Cancel;
    RunOnWindowThread([&] { a = ShowMessageBoxWithDefault(text, caption, buttons, icon, owner, defaultButton); });
    return a;
  }
  ModalFocus back;
  return MessageDialog(ParentFor(owner), ToWx(text), ToWx(caption), buttons, icon,
                       ui::DefaultButtonAnswer(buttons, defaultButton));
}

// ---- common dialogs -------------------------------------------------------------

std::optional<std::string> FrontEndWx::ShowFileDialog(const ui::FileDialogRequest& req) {
  // The framework's filter ends with "||"; wx wants the pairs alone.
  wxString filter = ToWx(req.filter);
  while (filter.EndsWith("|")) filter.RemoveLast();
  long style = req.open ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  ModalFocus back;
  wxFileDialog dlg(back.Owner(ParentFor(nullptr)), ToWx(req.title), ToWx(req.initialFolder), ToWx(req.fileName),
                   filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : filter, style);
  if (dlg.ShowModal() != wxID_OK) return std::nullopt;
  wxString path = dlg.GetPath();
  if (!req.defaultExt.empty() && wxFileName(path).GetExt().empty()) path += "." + ToWx(req.defaultExt);
  return FromWx(path);
}

std::optional<ui::FontChoice> FrontEndWx::ShowFontDialog(const ui::FontDialogRequest& req) {
  wxFontData data;
  const int tenths = req.initial.pointSizeTenths > 0 ? req.initial.pointSizeTenths : 100;
  wxFontInfo info(tenths / 10.0);
  if (!req.initial.faceName.empty()) info.FaceName(ToWx(req.initial.faceName));
  info.Bold(req.initial.bold).Italic(req.initial.italic);
  data.SetInitialFont(wxFont(info));
  data.EnableEffects(req.effects);
  if (req.minPointSize > 0 || req.maxPointSize > 0)
    data.SetRange(req.minPointSize > 0 ? req.minPointSize : 1, req.maxPointSize > 0 ? req.maxPointSize : 1000);
  ModalFocus back;
  wxFontDialog dlg(back.Owner(ParentFor(nullptr)), data);
  if (dlg.ShowModal() != wxID_OK) return std::nullopt;
  const wxFont f = dlg.GetFontData().GetChosenFont();
  if (!f.IsOk()) return std::nullopt;
  ui::FontChoice c;
  c.faceName = FromWx(f.GetFaceName());
  c.pointSizeTenths = static_cast<int>(f.GetFractionalPointSize() * 10.0 + 0.5);
  // The dialog's own range is only a hint on some platforms.
  if (req.minPointSize > 0 && c.pointSizeTenths < req.minPointSize * 10) c.pointSizeTenths = req.minPointSize * 10;
  if (req.maxPointSize > 0 && c.pointSizeTenths > req.maxPointSize * 10) c.pointSizeTenths = req.maxPointSize * 10;
  c.bold = f.GetWeight() >= wxFONTWEIGHT_BOLD;
  c.italic = f.GetStyle() != wxFONTSTYLE_NORMAL;
  return c;
}

// ---- the pump and the window thread ------------------------------------------------

namespace {

// The loop a pump dispatches on: the running one, or one of its own while none runs (a
// wait before the first window's loop has started).
class PumpLoop {
 public:
  PumpLoop() : m_loop(wxEventLoopBase::GetActive()) {
    if (m_loop) return;
    m_own = std::make_unique<wxGUIEventLoop>();
    m_activate = std::make_unique<wxEventLoopActivator>(m_own.get());
    m_loop = m_own.get();
  }
  wxEventLoopBase* operator->() const { return m_loop; }

 private:
  wxEventLoopBase* m_loop;
  std::unique_ptr<wxGUIEventLoop> m_own;
  std::unique_ptr<wxEventLoopActivator> m_activate;
};

}  // namespace

void FrontEndWx::DispatchPending() {
  if (!IsWindowThread() || !wxTheApp) return;
  ++m_pumpDepth;
  PumpLoop loop;
  // One pass: what is waiting now, never blocking for more.
  for (int i = 0; i < 1000 && loop->Pending(); ++i) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  --m_pumpDepth;
}

// From the installation lock's socket thread: queued for the window thread. The windows
// are raised in their order, so a modal window made last ends on top.
void FrontEndWx::BringWindowsToFront() {
  wxTheApp->CallAfter([] {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* top = dynamic_cast<wxTopLevelWindow*>(w);
      if (!top || !top->IsShown()) continue;
      if (top->IsIconized()) top->Iconize(false);
      top->Raise();
    }
  });
}

void FrontEndWx::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  if (!IsWindowThread() || !wxTheApp) return;
  ++m_pumpDepth;
  PumpLoop loop;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Blocks until an event comes, so nothing spins while the server works.
    loop->DispatchTimeout(static_cast<unsigned long>(std::min<long long>(left.count(), 50)));
    wxTheApp->ProcessPendingEvents();
  }
  --m_pumpDepth;
}

void FrontEndWx::RunOnWindowThread(const std::function<void()>& fn) {
  if (IsWindowThread()) {
    fn();
    return;
  }
  struct Call {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto call = std::make_shared<Call>();
  wxTheApp->CallAfter([call, &fn] {
    try {
      fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(call->m);
    call->done = true;
    call->cv.notify_all();
  });
  wxWakeUpIdle();
  std::unique_lock<std::mutex> lock(call->m);
  call->cv.wait(lock, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

// ---- images and the screen ---------------------------------------------------------

// Only what the headers say fits is decoded: the toolkit allocates whatever a header
// claims, and fails with an assertion where that is gigabytes.
std::unique_ptr<ui::Image> FrontEndWx::LoadBitmap(const std::string& path, ui::Size scaleTo) {
  wxLogNull quiet;
  const std::optional<ui::ImageClaim> claim = ui::ReadImageClaim(path, ui::ImageKind::Bitmap);
  if (!claim || !claim->Allowed()) return nullptr;
  wxImage img;
  if (!img.LoadFile(ToWx(path), wxBITMAP_TYPE_BMP) || !img.IsOk()) return nullptr;
  if (scaleTo.cx > 0 && scaleTo.cy > 0 && (img.GetWidth() != scaleTo.cx || img.GetHeight() != scaleTo.cy))
    img.Rescale(scaleTo.cx, scaleTo.cy, wxIMAGE_QUALITY_HIGH);
  return std::make_unique<WxImage>(wxBitmap(img));
}

std::unique_ptr<ui::Image> FrontEndWx::LoadIcon(const std::string& path) {
  wxLogNull quiet;
  constexpr int kIconSize = 32;  // the system's default icon size
  const std::optional<ui::ImageClaim> claim = ui::ReadImageClaim(path, ui::ImageKind::Icon);
  if (!claim || !claim->Allowed()) return nullptr;
  const wxString file = ToWx(path);
  const int count = wxImage::GetImageCount(file, wxBITMAP_TYPE_ICO);
  wxImage best;
  for (int i = 0; i < std::max(count, 1); ++i) {
    wxImage img;
    if (!img.LoadFile(file, wxBITMAP_TYPE_ICO, i) || !img.IsOk()) continue;
    auto distance = [&](const wxImage& im) { return std::abs(im.GetWidth() - kIconSize) + std::abs(im.GetHeight() - kIconSize); };
    if (!best.IsOk() || distance(img) < distance(best)) best = img;
  }
  if (!best.IsOk()) return nullptr;
  if (best.GetWidth() != kIconSize || best.GetHeight() != kIconSize) best.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH);
  return std::make_unique<WxImage>(wxBitmap(best));
}

void FrontEndWx::SetWindowIcon(const std::string& iconFile) {
  wxIconBundle icons = IconsOfFile(iconFile);
  m_icons = icons.IsEmpty() ? BuiltInIcons() : icons;
  for (auto& [dlg, weak] : m_hosts)
    if (auto h = weak.lock(); h && h->Top()) h->Top()->SetIcons(m_icons);
}

ui::Size FrontEndWx::ScreenSize() {
  const wxSize s = wxGetDisplaySize();
  return {s.x, s.y};
}

// ---- the page views' module --------------------------------------------------------

namespace {

constexpr const char* kPageViewsModuleName = "velmora-wx-web.so";

// Beside this module, wherever it was loaded from.
std::string PageViewsModulePath() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&CreateWxFrontEnd), &self) && self.dli_fname) {
    const std::string path = self.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1) + kPageViewsModuleName;
  }
  return std::string("./") + kPageViewsModuleName;
}

}  // namespace

// The module is not loaded to answer: its libraries are what the first window must not
// wait for. One that is there but does not load leaves the page views blank, and says so.
bool FrontEndWx::WebViewAvailable() {
  if (m_pageViews) return true;
  return !m_pageViewsFailed && access(PageViewsModulePath().c_str(), R_OK) == 0;
}

void FrontEndWx::WaitForPageViews(std::weak_ptr<WindowHost> host) {
  for (const auto& w : m_waitingForPages)
    if (!w.owner_before(host) && !host.owner_before(w)) return;
  m_waitingForPages.push_back(std::move(host));
}

void FrontEndWx::LoadPageViewsSoon() {
  if (m_pageViews || m_pageViewsFailed || m_pageViewsQueued) return;
  m_pageViewsQueued = true;
  wxTheApp->CallAfter([this] { LoadPageViews(); });
}

void FrontEndWx::LoadPageViews() {
  m_pageViewsQueued = false;
  if (m_pageViews || m_pageViewsFailed) return;
  const std::string path = PageViewsModulePath();
  // As the window module itself: global, so that the engine's own plug-ins find its
  // libraries, and bound lazily.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  auto entry = module ? reinterpret_cast<PageViewsEntry>(dlsym(module, kPageViewsEntry)) : nullptr;
  m_pageViews = entry ? entry() : nullptr;
  if (!m_pageViews) {
    // The loader's reason names the file.
    const char* why = module ? nullptr : dlerror();
    const std::string reason = why ? why : path + ": not a page views module of this launcher";
    std::fprintf(stderr, "Velmora.exe: the web pages cannot be shown: %s\n", reason.c_str());
    m_pageViewsFailed = true;
    m_waitingForPages.clear();
    return;
  }
  std::vector<std::weak_ptr<WindowHost>> waiting;
  waiting.swap(m_waitingForPages);
  for (const auto& w : waiting)
    if (auto h = w.lock(); h && h->Model()) h->RealiseWebViews();
}

}  // namespace wxfe

// The name desktops group the launcher's windows by and find its desktop entry and icon
// with: X11's WM_CLASS (both its parts) and Wayland's app_id. Set before any window
// exists; GLib and GDK are reached through the process's own symbols (see
// ApplyCompactStyle).
static constexpr char kProgramName[] = "online.velmora.Launcher";

static void NameProgram() {
  using SetFn = void (*)(const char*);
  if (auto setPrgname = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "g_set_prgname"))) setPrgname(kProgramName);
  if (auto setClass = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "gdk_set_program_class"))) setClass(kProgramName);
}

// A compositor without input devices (Weston's headless backend) gives GDK no seat.
static bool HasInputSeat() {
  using DisplayFn = void* (*)();
  using SeatFn = void* (*)(void*);
  auto display = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  auto seat = reinterpret_cast<SeatFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default_seat"));
  if (!display || !seat) return true;  // not GDK 3.20 or later: nothing to ask
  void* d = display();
  return d && seat(d);
}

static bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// A GPU that GL can use shows as a DRM render node the user may open.
static bool HasHardwareGl() {
  for (int n = 128; n < 192; ++n)
    if (access(("/dev/dri/renderD" + std::to_string(n)).c_str(), R_OK | W_OK) == 0) return true;
  return false;
}

void FailToolkitCheck(const char* what) { wxFAIL_MSG(what); }

std::unique_ptr<ui::FrontEnd> CreateWxFrontEnd(int& argc, char** argv) {
  // Without a display GTK cannot start; the caller falls back.
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wl || !*wl)) return nullptr;
  if (wxTheApp) return nullptr;  // one front end per process
  // Classic scroll bars: overlay ones hide until hovered, and the text views must show
  // that there is more text.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  // WebKit's compositing without hardware GL leaves the part of the page that a closed
  // window covered (the settings, a message box) unpainted until the page reloads. The
  // player's own setting of the variable stands.
  if (!HasHardwareGl()) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // On X11, GDK sets up GLX when it opens the display, only to choose visuals for GL
  // areas the launcher never has: loading the GL driver (Mesa's with LLVM on a machine
  // without a GPU) took about 80 ms of every start to the mapped window. Page views draw
  // through their own GL, not GDK's. On Wayland GDK's GL carries the page views' output.
  if (!wl || !*wl) setenv("GDK_GL", "disable", 0);
  wxSetAssertHandler(&wxfe::LogToolkitAssertion);
  // Without a session bus GTK's settings store (dconf) and the accessibility bridge
  // can only warn on the terminal at every start; the launcher keeps no GTK settings.
  if (!HasSessionBus()) {
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
  }
  wxApp::SetInstance(new wxfe::LauncherApp());
  wxTheApp->SetAppName(kProgramName);
  if (!wxEntryStart(argc, argv)) {
    wxEntryCleanup();
    return nullptr;
  }
  NameProgram();
  if (!HasInputSeat()) {
    // GTK's modal windows take the pointer from the seat and crash without one, and
    // nobody could answer them anyway.
    std::fprintf(stderr, "Velmora.exe: the display has no keyboard or mouse; the windows cannot be used there\n");
    wxEntryCleanup();
    return nullptr;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  return std::make_unique<wxfe::FrontEndWx>();
}
