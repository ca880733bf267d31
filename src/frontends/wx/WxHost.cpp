// SPDX-License-Identifier: MIT
#include "frontends/wx/WxHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "frontends/wx/WxControls.h"
#include "frontends/wx/WxFrontEndImpl.h"
#include "frontends/wx/WxLayoutReport.h"
#include "frontends/wx/WxPageViews.h"
#include "frontends/wx/WxPainter.h"

namespace wxfe {

using ui::ControlKind;
namespace st = ui::style;

class WindowHost::Timer : public wxTimer {
 public:
  Timer(std::weak_ptr<WindowHost> host, unsigned id) : m_host(std::move(host)), m_id(id) {}
  void Notify() override {
    auto h = m_host.lock();
    if (h && h->m_model) h->m_model->HandleTimer(m_id);
  }

 private:
  std::weak_ptr<WindowHost> m_host;
  unsigned m_id;
};

HostDialog::HostDialog(wxWindow* parent, const wxString& title, long style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style) {}

HostDialog::~HostDialog() {
  // Children first: their last focus events still find the host.
  DestroyChildren();
  host.reset();
}

WindowHost::WindowHost(FrontEndWx& fe, ui::Dialog& model, wxWindow* container, wxTopLevelWindow* top)
    : m_fe(fe), m_model(&model), m_container(container), m_top(top) {}

WindowHost::~WindowHost() { m_timers.clear(); }

wxSize WindowHost::BaseUnits(const wxFont& font) {
  wxScreenDC dc;
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  return {std::max(1, (w / 26 + 1) / 2), std::max(1, dc.GetCharHeight())};
}

ui::Rect WindowHost::MapDialogRect(const ui::Rect& du) const {
  auto mx = [&](int v) { return static_cast<int>((static_cast<long long>(v) * m_base.x + (v >= 0 ? 2 : -2)) / 4); };
  auto my = [&](int v) { return static_cast<int>((static_cast<long long>(v) * m_base.y + (v >= 0 ? 4 : -4)) / 8); };
  return {mx(du.left), my(du.top), mx(du.right), my(du.bottom)};
}

ui::Rect WindowHost::PlaceRect(const ui::ControlState& c) const {
  ui::Rect r = c.rect;
  if (KindOf(c.kind).oneLine) {
    if (auto* w = WidgetFor(c.id)) r.bottom = r.top + w->GetBestSize().y;
  }
  return r;
}

namespace {

// The start of GTK 3's GdkEventKey, whose layout is part of its stable interface; GTK's
// headers are not part of this build (see ApplyCompactStyle).
struct GdkEventKeyStart {
  int type;
  void* window;
  signed char sendEvent;
  unsigned time;
  unsigned state;
  unsigned keyval;
};
constexpr unsigned kGdkKeyEscape = 0xff1b;

int OnToplevelKeyRelease(void*, GdkEventKeyStart* e, void*) {
  if (e && e->keyval == kGdkKeyEscape && HasFrontEndWx()) Fe().EscapeKeyUp(e->time);
  return 0;  // the key goes on to the focused widget as before
}

// A window whose focused control was disabled keeps the focus itself, and wx reports no
// key release there: the top-level window tells the Escape tracking of every release.
void WatchEscapeRelease(wxTopLevelWindow* top) {
  using ConnectFn = unsigned long (*)(void*, const char*, void*, void*, void*, int);
  static const auto connect = reinterpret_cast<ConnectFn>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
  if (connect && top->GetHandle())
    connect(top->GetHandle(), "key-release-event", reinterpret_cast<void*>(&OnToplevelKeyRelease), nullptr, nullptr, 0);
}

}  // namespace

void WindowHost::Build() {
  m_container->SetFont(m_fe.DialogFont());
  m_base = BaseUnits(m_fe.DialogFont());
  auto& controls = m_model->Controls();
  for (auto& c : controls) {
    if (c.tmpl) c.rect = MapDialogRect({c.tmpl->x, c.tmpl->y, c.tmpl->x + c.tmpl->cx, c.tmpl->y + c.tmpl->cy});
  }
  m_container->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_container->Bind(wxEVT_PAINT, &WindowHost::OnPaint, this);
  if (const ui::DialogTemplate* t = m_model->Template()) {
    const ui::Rect r = MapDialogRect({0, 0, t->cx, t->cy});
    if (!r.IsEmpty()) m_container->SetClientSize(r.Width(), r.Height());
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    const ui::ControlState& c = controls[i];
    if (c.destroyed) continue;
    wxWindow* w = CreateWidget(c);
    if (!w) continue;
    m_items.push_back({i, c.id, c.kind, w});
    Sync(m_items.back(), true);
  }
  if (m_top == m_container) WatchEscapeRelease(m_top);
  if (m_top) {
    m_top->Bind(wxEVT_SIZE, &WindowHost::OnSize, this);
    m_top->Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
      ReportWindowRect();
      LayoutChanged();
      e.Skip();
    });
    m_top->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
      LayoutChanged();
      e.Skip();
    });
  }
}

void WindowHost::Teardown() {
  m_timers.clear();
  m_loadingViews.clear();
  if (m_model) m_model->AttachPeer(nullptr);
  m_model = nullptr;
  for (auto& it : m_items) {
    if (auto* b = dynamic_cast<OwnerButton*>(it.w)) b->Forget();
    if (auto* v = dynamic_cast<TextView*>(it.w)) v->Forget();
    if (auto* f = dynamic_cast<FramedStatic*>(it.w)) f->Forget();
  }
}

wxWindow* WindowHost::WidgetFor(int id) const {
  for (const auto& it : m_items)
    if (it.id == id && id != -1) return it.w;
  return nullptr;
}

void WindowHost::ReportWindowRect() {
  if (!m_model || !m_top) return;
  const wxRect r = m_top->GetScreenRect();
  m_model->SetWindowRectFromFrontEnd({r.x, r.y, r.x + r.width, r.y + r.height});
}

void WindowHost::Command(int id, int notification) {
  if (m_model && m_eventsOn) m_model->HandleCommand(id, notification);
}

void WindowHost::AfterCommand(int id, int notification) {
  m_afterQueue.emplace_back(id, notification);
  if (m_afterQueue.size() > 1) return;
  std::weak_ptr<WindowHost> weak = weak_from_this();
  wxTheApp->CallAfter([weak] {
    if (auto h = weak.lock()) h->FlushAfterCommands();
  });
}

void WindowHost::FlushAfterCommands() {
  while (!m_afterQueue.empty()) {
    const auto [id, notification] = m_afterQueue.front();
    m_afterQueue.erase(m_afterQueue.begin());
    // Only focus losses wait here. A field that has the focus again lost it for a moment
    // only: GTK takes it and gives it back as a window over this one closes. Told, the
    // field's check would speak once more (a second "too long" box) just after the
    // window put the focus there.
    const wxWindow* field = WidgetFor(id);
    bool back = false;
    for (const wxWindow* f = wxWindow::FindFocus(); f && field && !back; f = f->GetParent()) back = f == field;
    if (back) continue;
    Command(id, notification);
  }
}

wxWindow* WindowHost::CreateWidget(const ui::ControlState& c) {
  const wxPoint pos(c.rect.left, c.rect.top);
  const wxSize size(std::max(1, c.rect.Width()), std::max(1, c.rect.Height()));
  const int id = c.id;
  wxWindow* w = KindOf(c.kind).make(*this, c, pos, size);
  if (c.kind != ControlKind::RadioButton && (c.style & st::Group)) m_groupPending = true;
  if (w && id != -1) {
    w->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& e) {
      m_deferredFocus = -1;
      if (m_model) m_model->SetFocusFromFrontEnd(id);
      LayoutChanged();
      e.Skip();
    });
  }
  return w;
}

namespace {

bool Contains(const wxWindow* w, const wxWindow* focus) {
  for (const wxWindow* f = focus; f; f = f->GetParent())
    if (f == w) return true;
  return false;
}

// The underlined letter of a control text ("&Login": L), upper case; 0 when none. "&&"
// is a plain ampersand.
int MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

}  // namespace

void WindowHost::Sync(Item& item, bool all) {
  if (!m_model || item.index >= m_model->Controls().size()) return;
  const ui::ControlState& c = m_model->Controls()[item.index];
  wxWindow* w = item.w;
  m_syncing = true;
  if (const auto sync = KindOf(item.kind).sync) sync(*this, w, c);
  const ui::Rect r = PlaceRect(c);
  const wxRect now = w->GetRect();
  if (now.x != r.left || now.y != r.top || now.width != r.Width() || now.height != r.Height())
    w->SetSize(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
  if (auto v = m_loadingViews.find(item.id); v != m_loadingViews.end()) {
    // Still putting up its loading page: shown now, it would be white. Its stand-in
    // takes its place and its visibility meanwhile.
    v->second.standIn->SetSize(w->GetRect());
    if (v->second.standIn->IsShown() != c.visible) v->second.standIn->Show(c.visible);
    if (w->IsEnabled() != c.enabled) w->Enable(c.enabled);
    m_syncing = false;
    return;
  }
  // A widget that goes away with the focus leaves the window with none: GTK then sends
  // its keys nowhere, and the Escape of a wait would need a click first.
  const bool wasEnabled = w->IsEnabled(), wasShown = w->IsShown();
  const bool losesFocus = ((w->IsEnabled() && !c.enabled) || (w->IsShown() && !c.visible)) && Contains(w, wxWindow::FindFocus());
  if (w->IsEnabled() != c.enabled) w->Enable(c.enabled);
  if (w->IsShown() != c.visible) w->Show(c.visible);
  if (losesFocus) KeepFocusInWindow();
  if (now != w->GetRect() || w->IsEnabled() != wasEnabled || w->IsShown() != wasShown) LayoutChanged();
  if (item.id == m_deferredFocus && c.enabled && c.visible) {
    m_deferredFocus = -1;
    w->SetFocus();
    if (m_deferredSelect) SelectAllIn(w);
  }
  m_syncing = false;
  if (m_coloursApplied && !all) ApplyColour(item);
}

void WindowHost::ApplyColour(Item& item) {
  if (!m_model || !KindOf(item.kind).coloured) return;
  const ui::CtlColor cc = m_model->OnCtlColor(item.id);
  if (!cc.handled) return;
  const wxColour want = ToWxColour(cc.textColour);
  if (item.w->GetForegroundColour() != want) {
    item.w->SetForegroundColour(want);
    item.w->Refresh();
  }
}

void WindowHost::ApplyColours() {
  m_coloursApplied = true;
  for (auto& it : m_items) ApplyColour(it);
}

void WindowHost::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(m_container);
  if (!m_model) return;
  m_painted = true;
  WxPainter p(dc);
  const wxSize s = m_container->GetClientSize();
  if (!m_model->OnPaint(p, {0, 0, s.x, s.y})) {
    dc.SetBackground(wxBrush(m_container->GetBackgroundColour()));
    dc.Clear();
  }
  // The page views' module is loaded once the window that waits for it is on the screen.
  if (m_pagesWanted) {
    m_pagesWanted = false;
    m_fe.LoadPageViewsSoon();
  }
  // The controls ask for their colours once the window has painted (and so asked for
  // its own background) first, as they would on the first paint of their own.
  if (!m_coloursApplied) {
    std::weak_ptr<WindowHost> weak = weak_from_this();
    wxTheApp->CallAfter([weak] {
      if (auto h = weak.lock(); h && h->m_model) h->ApplyColours();
    });
    m_coloursApplied = true;
  }
}

void WindowHost::OnSize(wxSizeEvent& e) {
  e.Skip();
  if (!m_model || e.GetEventObject() != m_top) return;
  ReportWindowRect();
  LayoutChanged();
  const wxSize s = m_container->GetClientSize();
  if (m_eventsOn && s != m_lastClient) {
    m_lastClient = s;
    m_model->OnSize(s.x, s.y);
  }
}

void WindowHost::ControlChanged(int id) {
  if (!m_model) return;
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].id != id) continue;
    const auto& controls = m_model->Controls();
    if (m_items[i].index < controls.size() && controls[m_items[i].index].destroyed) {
      wxWindow* w = m_items[i].w;
      m_items.erase(m_items.begin() + i);
      w->Hide();
      w->Destroy();
      --i;
      continue;
    }
    Sync(m_items[i], false);
  }
}

void WindowHost::TitleChanged() {
  if (m_model && m_top) m_top->SetTitle(ToWx(m_model->GetWindowText()));
}

void WindowHost::WindowMoved() {
  if (!m_model || !m_top) return;
  const ui::Rect r = m_model->GetWindowRect();
  // A window that may be maximised may be resized too (GTK knows no one without the
  // other), but never below the size its logic gave it first: its layout is made for that.
  if (m_top->HasFlag(wxRESIZE_BORDER) && !m_minSizeSet) {
    m_minSizeSet = true;
    m_top->SetMinSize(wxSize(r.Width(), r.Height()));
  }
  m_top->SetSize(r.left, r.top, r.Width(), r.Height());
  // Hidden windows may get their size event only once shown; the logic lays out now.
  const wxSize s = m_container->GetClientSize();
  if (m_eventsOn && s != m_lastClient) {
    m_lastClient = s;
    m_model->OnSize(s.x, s.y);
  }
}

void WindowHost::Invalidate(int id) {
  if (id == -1) {
    m_container->Refresh(true);
    for (auto& it : m_items) it.w->Refresh();
    return;
  }
  if (wxWindow* w = WidgetFor(id)) w->Refresh();
}

void WindowHost::UpdateNow() {
  if (!m_model || !m_top || !m_top->IsShown()) return;
  // A window shown a moment ago paints only once the display server has mapped and
  // exposed it; until then Update has nothing to draw on. A second is far more than a
  // server takes, and bounds the wait should it never expose the window.
  if (!m_painted) {
    std::weak_ptr<WindowHost> weak = weak_from_this();
    m_fe.PumpUntil([weak] {
      auto h = weak.lock();
      return !h || !h->m_model || h->m_painted;
    }, 1000);
    if (!m_model) return;
  }
  m_container->Refresh();
  m_container->Update();
}

void WindowHost::SetFocusTo(int id) {
  wxWindow* w = WidgetFor(id);
  if (!w) return;
  w->SetFocus();
  // The toolkit gives no keyboard focus to a disabled or hidden widget; it would look
  // focused and get no keys. It takes the focus once it is usable, unless the focus has
  // moved on by then.
  m_deferredFocus = (!w->IsEnabled() || !w->IsShown()) ? id : -1;
  m_deferredSelect = false;
}

void WindowHost::SelectText(int id) {
  wxWindow* w = WidgetFor(id);
  if (!w) return;
  if (id == m_deferredFocus) m_deferredSelect = true;
  else SelectAllIn(w);
}

void WindowHost::SelectAllIn(wxWindow* w) {
  auto* entry = dynamic_cast<wxTextEntry*>(w);
  if (!entry) return;
  entry->SelectAll();
  LayoutChanged();
}

void WindowHost::SetTimer(unsigned id, unsigned ms) {
  auto& t = m_timers[id];
  if (!t) t = std::make_unique<Timer>(weak_from_this(), id);
  t->Start(static_cast<int>(std::max(1u, ms)));
}

void WindowHost::KillTimer(unsigned id) { m_timers.erase(id); }

void WindowHost::PostCommand(int id, int notification) {
  std::weak_ptr<WindowHost> weak = weak_from_this();
  wxTheApp->CallAfter([weak, id, notification] {
    if (auto h = weak.lock(); h && h->m_model) h->m_model->HandleCommand(id, notification);
  });
}

void WindowHost::EndModal(int result) {
  m_pendingResult = result;
  auto* dlg = dynamic_cast<wxDialog*>(m_top);
  if (dlg && dlg->IsModal()) {
    dlg->EndModal(result);
  } else if (m_top && m_top->IsShown() && m_container == m_top) {
    m_top->Hide();
  }
}

void WindowHost::PostClose() {
  std::weak_ptr<WindowHost> weak = weak_from_this();
  wxTheApp->CallAfter([weak] {
    if (auto h = weak.lock()) h->HandleCloseRequest();
  });
}

void WindowHost::HandleCloseRequest() {
  if (m_model) m_model->HandleClose();
}

namespace {
// The engine writes an address as it understands it: "http://host" becomes "http://host/".
std::string AddressKey(std::string url) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}
}  // namespace

bool WindowHost::IsLastNavigation(int id, const wxString& url) const {
  auto n = m_navigations.find(id);
  if (n == m_navigations.end()) return true;
  const std::string key = AddressKey(FromWx(url));
  if (key == AddressKey(n->second.last)) return true;
  // An address the logic asked for before: that load was replaced. Any other address is
  // where the last one was sent on to.
  for (const std::string& e : n->second.earlier)
    if (key == AddressKey(e)) return false;
  return true;
}

void WindowHost::Navigate(int id, const std::string& url, const std::string& pageOnError) {
  m_pageOnError[id] = pageOnError;
  Navigations& n = m_navigations[id];
  if (n.count++ > 0) {
    n.earlier.push_back(n.last);
    if (n.earlier.size() > 8) n.earlier.erase(n.earlier.begin());
  }
  n.last = url;
  n.retried = false;
  n.restored = false;
  n.at = std::chrono::steady_clock::now();
  if (auto v = m_loadingViews.find(id); v != m_loadingViews.end()) {
    v->second.url = url;
    return;
  }
  const PageViews* pages = m_fe.PageViewsModule();
  for (const auto& it : m_items) {
    if (it.id == id && it.page && pages) {
      Show(pages, it.w, id, url);
      return;
    }
  }
  m_pendingUrl[id] = url;
}

// An empty address: the logic's own page, at once.
void WindowHost::Show(const PageViews* pages, wxWindow* view, int id, const std::string& url) {
  if (url.empty())
    pages->setPage(view, ToWx(m_pageOnError[id]), "about:blank");
  else
    pages->load(view, ToWx(url));
}

namespace {
// The engine reports the loading page as the blank page it stands on.
const wxString kLoadingPageUrl = "about:blank";
// How long the stand-in may wait for the loading page: the page itself must not wait more.
constexpr int kLoadingPagePatienceMs = 5000;
}  // namespace

void WindowHost::SetLoadingPage(int id, const std::string& html, ui::Colour background) {
  m_loadingPage[id] = LoadingPage{html, background};
  for (auto& it : m_items)
    if (it.id == id && !it.page) {
      // The stand-in until the view is there: white would flash in a dark window.
      it.w->SetBackgroundColour(ToWxColour(background));
      it.w->Refresh();
    }
}

void WindowHost::RealiseWebViews() {
  if (!m_model || !m_fe.WebViewAvailable()) return;
  const PageViews* pages = m_fe.PageViewsModule();
  for (auto& it : m_items) {
    if (it.kind != ControlKind::WebBrowser || it.page) continue;
    if (!pages) {
      // Made once the module is loaded, which waits for this window's first paint.
      m_pagesWanted = true;
      m_fe.WaitForPageViews(weak_from_this());
      return;
    }
    const int id = it.id;
    const wxRect r = it.w->GetRect();
    PageViewHooks hooks;
    hooks.newWindow = [this, id, pages](wxWindow* web, const wxString& url, bool byClick) {
      if (!m_model) return;
      // A page opens nothing by itself: a window, or the player's browser, only on a click.
      if (!byClick) {
        ui::LogProblem("Page view: refused a window for \"" + FromWx(url) + "\" that no click asked for");
        return;
      }
      // Not cancelled: there is no second browser window here, so the view follows the link.
      if (!m_model->OnWebNewWindow(id, FromWx(url))) pages->load(web, url);
    };
    hooks.navigated = [this, id, pages](wxWindow* web, const wxString& url, bool ok, bool superseded) {
      if (auto v = m_loadingViews.find(id); v != m_loadingViews.end()) {
        // Only a load's end counts here: a failed one ends too, after its error.
        if (!ok) return;
        std::weak_ptr<WindowHost> weak = weak_from_this();
        if (!v->second.blankEnded) {
          // Asked for only now: while the blank page was under way, its end would have
          // been told under the loading page's address and taken for the loading page's.
          v->second.blankEnded = true;
          web->CallAfter([weak, id, web, pages] {
            auto h = weak.lock();
            if (!h || !h->m_loadingViews.count(id)) return;
            pages->setPage(web, ToWx(h->m_loadingPage[id].html), kLoadingPageUrl);
          });
          return;
        }
        // The loading page is in: the view takes the stand-in's place.
        EndLoadingView(id);
        return;
      }
      if (m_model) m_model->OnWebNavigated(id, FromWx(url), ok);
      // An earlier load (the engine's own page for one that failed) ended after the last
      // navigation and now stands over it: the last address is asked for again, once. The
      // view's own address decides, once nothing loads: the event may name the page that
      // was on show before. Not after a while: by then it may be a link the player followed.
      if (ok && !IsLastNavigation(id, url)) {
        Navigations& n = m_navigations[id];
        if (n.restored || std::chrono::steady_clock::now() - n.at > std::chrono::seconds(10)) return;
        const unsigned count = n.count;
        std::weak_ptr<WindowHost> weak = weak_from_this();
        web->CallAfter([weak, id, count, web, pages] {
          auto h = weak.lock();
          if (!h) return;
          Navigations& now = h->m_navigations[id];
          if (now.count != count || now.restored || pages->busy(web) || h->IsLastNavigation(id, pages->currentUrl(web)))
            return;
          now.restored = true;
          pages->load(web, ToWx(now.last));
        });
        return;
      }
      // A load replaced by the next one is no failure, whether the engine says so or
      // reports it later as failed. Otherwise the logic's page for the last navigation
      // stands in (for a link followed from it too). It is set once this event is over:
      // the engine puts up its own error text after the event.
      if (ok || superseded || !IsLastNavigation(id, url)) return;
      Navigations& n = m_navigations[id];
      const unsigned count = n.count;
      std::weak_ptr<WindowHost> weak = weak_from_this();
      // The engine's own page for an earlier load that failed can cut the last one off,
      // and says so as a plain failure: the address is asked for once more before the
      // stand-in is shown.
      if (!n.retried) {
        n.retried = true;
        const wxString again = url;
        web->CallAfter([weak, id, count, web, again, pages] {
          auto h = weak.lock();
          if (h && h->m_navigations[id].count == count) pages->load(web, again);
        });
        return;
      }
      auto page = m_pageOnError.find(id);
      if (page == m_pageOnError.end() || page->second.empty()) return;
      const wxString html = ToWx(page->second);
      // Calls queued on the view go with it. A navigation that came meanwhile wins.
      web->CallAfter([weak, id, count, web, html, pages] {
        auto h = weak.lock();
        if (!h || h->m_navigations[id].count != count) return;
        pages->setPage(web, html, "about:blank");
      });
    };
    wxWindow* web = pages->create(m_container, r.GetPosition(), r.GetSize(), hooks);
    if (!web) continue;
    web->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& e) {
      if (m_model) m_model->SetFocusFromFrontEnd(id);
      e.Skip();
    });
    web->Enable(it.w->IsEnabled());
    std::optional<std::string> pending;
    if (auto p = m_pendingUrl.find(id); p != m_pendingUrl.end()) {
      pending = p->second;
      m_pendingUrl.erase(p);
    }
    if (auto loading = m_loadingPage.find(id); loading != m_loadingPage.end() && !loading->second.html.empty()) {
      // Hidden until the loading page is drawn: a new view is white before its first page.
      // The loading page waits for the view's own blank page to end (see the hook).
      web->Show(false);
      const ui::Colour bg = loading->second.background;
      pages->setBackground(web, ui::Red(bg), ui::Green(bg), ui::Blue(bg));
      LoadingView& v = m_loadingViews[id];
      v.standIn = it.w;
      v.url = pending;
      v.deadline = std::make_unique<wxTimer>();
      std::weak_ptr<WindowHost> weak = weak_from_this();
      v.deadline->Bind(wxEVT_TIMER, [weak, id](wxTimerEvent&) {
        ui::LogProblem("Page view: the loading page was not reported in time; the page is loaded without it");
        wxTheApp->CallAfter([weak, id] {
          if (auto h = weak.lock()) h->EndLoadingView(id);
        });
      });
      v.deadline->StartOnce(kLoadingPagePatienceMs);
    } else {
      web->Show(it.w->IsShown());
      it.w->Destroy();
      if (pending) Show(pages, web, id, *pending);
    }
    it.w = web;
    it.page = true;
  }
}

void WindowHost::EndLoadingView(int id) {
  auto v = m_loadingViews.find(id);
  if (v == m_loadingViews.end() || !m_model) return;
  wxWindow* web = WidgetFor(id);
  const PageViews* pages = m_fe.PageViewsModule();
  if (!web || !pages) return;
  const ui::ControlState* c = m_model->FindControl(id);
  web->Show(c ? c->visible : v->second.standIn->IsShown());
  v->second.standIn->Destroy();
  const std::optional<std::string> next = v->second.url;
  m_loadingViews.erase(v);
  std::weak_ptr<WindowHost> weak = weak_from_this();
  if (next) web->CallAfter([weak, web, id, next, pages] {
    if (auto h = weak.lock()) h->Show(pages, web, id, *next);
  });
}

void WindowHost::BringToFront() {
  if (m_top) m_top->Raise();
}

int WindowHost::DefaultButtonId() const {
  if (!m_model) return ui::IDOK;
  for (const auto& c : m_model->Controls())
    if (!c.destroyed && (c.style & st::DefaultButton) &&
        (c.kind == ControlKind::PushButton || c.kind == ControlKind::OwnerDrawButton))
      return c.id;
  return ui::IDOK;
}

bool WindowHost::HandleKey(wxKeyEvent& e) {
  // A focus loss told after the fact must not see what this key is about to type: the
  // account box would take a half-typed name as a new entry and move the caret.
  FlushAfterCommands();
  if (!m_model) return false;
  const int key = e.GetKeyCode();
  wxWindow* focus = wxWindow::FindFocus();
  auto inside = [&](wxWindow* w) {
    for (wxWindow* f = focus; f; f = f->GetParent())
      if (f == w) return true;
    return false;
  };
  bool inPage = false;
  for (const auto& it : m_items)
    if (it.page && inside(it.w)) inPage = true;
  const bool plainTab = key == WXK_TAB && !e.ControlDown() && !e.AltDown();
  const bool altLetter = e.AltDown() && !e.ControlDown() && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'));
  // In the page view, Ctrl shortcuts do nothing; Tab leaves it, so that the keyboard is
  // never caught in the news, and the window's letters work there too; other keys are
  // the page's.
  if (inPage && !plainTab && !altLetter) return e.ControlDown();
  // Tab only moves the focus, so it does so in a wait too (the player may type the
  // account while the dimension list comes in).
  if (plainTab) {
    NoteFocus(MoveFocus(TabStops(), e.ShiftDown()));
    return true;
  }
  // A letter is a command, which a plain dispatch loop (a wait) does not make of a key.
  if (altLetter) {
    if (m_fe.InPump()) return true;
    if (!m_eventsOn) return false;
    return HandleMnemonic(key);
  }
  if (key == WXK_ESCAPE) {
    // A plain dispatch loop (a wait) does not make Escape a command.
    if (!m_fe.InPump() && m_eventsOn) m_model->HandleCommand(ui::IDCANCEL, ui::BN_CLICKED);
    return true;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    if (auto* t = dynamic_cast<wxTextCtrl*>(focus); t && t->IsMultiLine()) return false;
    // A plain push button takes Enter as its own click; not inside a wait.
    if (dynamic_cast<wxButton*>(focus)) return m_fe.InPump();
    // Everywhere else, an owner-drawn button included, Enter is the default button's
    // command (OK when there is none), unless that button is disabled.
    if (!m_fe.InPump() && m_eventsOn) {
      const int def = DefaultButtonId();
      const ui::ControlState* c = m_model->FindControl(def);
      if (!c || c->destroyed || c->enabled) m_model->HandleCommand(def, ui::BN_CLICKED);
    }
    return true;
  }
  return false;
}

}  // namespace wxfe

namespace wxfe {

const WindowHost::Item* WindowHost::ItemAt(size_t controlIndex) const {
  for (const auto& it : m_items)
    if (it.index == controlIndex) return &it;
  return nullptr;
}

bool WindowHost::Usable(const Item& item) const {
  if (!m_model || item.index >= m_model->Controls().size()) return false;
  const ui::ControlState& c = m_model->Controls()[item.index];
  return !c.destroyed && c.visible && c.enabled && item.w->IsShown() && item.w->IsEnabled();
}

std::vector<wxWindow*> WindowHost::TabStops() const {
  std::vector<wxWindow*> stops;
  if (!m_model) return stops;
  const auto& controls = m_model->Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    const ui::ControlState& c = controls[i];
    if (c.kind == ControlKind::RadioButton) {
      // A group runs from its Group-styled button up to the next Group-styled control.
      const bool starts = (c.style & st::Group) || i == 0 || controls[i - 1].kind != ControlKind::RadioButton;
      if (!starts) continue;
      const Item* pick = nullptr;
      const Item* first = nullptr;
      bool tabStop = false;
      for (size_t j = i; j < controls.size() && controls[j].kind == ControlKind::RadioButton; ++j) {
        if (j > i && (controls[j].style & st::Group)) break;
        tabStop = tabStop || (controls[j].style & st::TabStop);
        const Item* it = ItemAt(j);
        if (!it || !Usable(*it)) continue;
        if (!first) first = it;
        if (controls[j].checked && !pick) pick = it;
      }
      if (!pick) pick = first;
      if (tabStop && pick) stops.push_back(pick->w);
      continue;
    }
    if (!(c.style & st::TabStop)) continue;
    const Item* it = ItemAt(i);
    if (it && Usable(*it)) stops.push_back(it->w);
  }
  return stops;
}

wxWindow* MoveFocus(const std::vector<wxWindow*>& stops, bool backward) {
  if (stops.empty()) return nullptr;
  const wxWindow* focus = wxWindow::FindFocus();
  int at = -1;
  for (size_t i = 0; i < stops.size(); ++i)
    if (Contains(stops[i], focus)) at = static_cast<int>(i);
  const int n = static_cast<int>(stops.size());
  int next;
  if (at < 0) next = backward ? n - 1 : 0;
  else next = backward ? (at + n - 1) % n : (at + 1) % n;
  stops[next]->SetFocus();
  if (auto* t = dynamic_cast<wxTextCtrl*>(stops[next]); t && !t->IsMultiLine()) t->SelectAll();
  if (auto* cb = dynamic_cast<wxComboBox*>(stops[next])) cb->SelectAll();
  return stops[next];
}

void WindowHost::LayoutChanged() {
  if (!LayoutReportPath() || m_layoutDue) return;
  m_layoutDue = true;
  std::weak_ptr<WindowHost> weak = weak_from_this();
  wxTheApp->CallAfter([weak] {
    auto h = weak.lock();
    if (!h) return;
    h->m_layoutDue = false;
    WriteLayout(*h);
  });
}

void WindowHost::NoteFocus(wxWindow* w) {
  // GTK tells wx nothing when the focus goes into some widgets (a choice's button, a
  // check box): the model hears it from here.
  for (const auto& it : m_items)
    if (w && it.w == w && m_model) m_model->SetFocusFromFrontEnd(it.id);
  LayoutChanged();
}

bool WindowHost::HandleMnemonic(int key) {
  if (!m_model) return false;
  const auto& controls = m_model->Controls();
  const size_t count = controls.size();
  // From the control after the focused one on, as the dialog manager searches.
  const wxWindow* focus = wxWindow::FindFocus();
  size_t start = 0;
  for (const auto& it : m_items)
    if (Contains(it.w, focus)) start = it.index + 1;
  std::vector<size_t> matches;
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (start + k) % count;
    const ui::ControlState& c = controls[i];
    if (c.destroyed || !c.visible || KindOf(c.kind).letter == Letter::None || MnemonicOf(c.text) != key) continue;
    matches.push_back(i);
  }
  for (size_t i : matches) {
    const ui::ControlState& c = controls[i];
    const Item* it = ItemAt(i);
    if (!it) continue;
    if (KindOf(c.kind).letter == Letter::Label) {
      // A label's letter is the field's after it.
      const std::vector<wxWindow*> stops = TabStops();
      for (size_t j = i + 1; j < count; ++j) {
        const Item* next = ItemAt(j);
        if (next && std::find(stops.begin(), stops.end(), next->w) != stops.end()) {
          next->w->SetFocus();
          NoteFocus(next->w);
          return true;
        }
      }
      continue;
    }
    if (!Usable(*it)) continue;
    // Two controls with one letter: the letter only moves the focus between them.
    if (matches.size() > 1) {
      it->w->SetFocus();
      NoteFocus(it->w);
      return true;
    }
    if (const auto press = KindOf(c.kind).press) {
      press(*this, it->w, c.id);
    } else {
      it->w->SetFocus();
      NoteFocus(it->w);
    }
    return true;
  }
  return false;
}

void WindowHost::KeepFocusInWindow() {
  // The window itself takes the keys, as a window whose focused control went away does.
  if (auto* dlg = dynamic_cast<wxDialog*>(m_container)) dlg->SetFocusIgnoringChildren();
  else if (auto* panel = dynamic_cast<wxPanel*>(m_container)) panel->SetFocusIgnoringChildren();
  else m_container->SetFocus();
}

}  // namespace wxfe
