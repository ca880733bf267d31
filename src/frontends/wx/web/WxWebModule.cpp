// SPDX-License-Identifier: MIT
// The page views' module (velmora-wx-web.so): the web views of the windows, on wx's
// WebKit backend. The window module loads it once a window with a page view is shown.

#include <dlfcn.h>

#include <string>

#include <wx/webview.h>

#include "platform/Text.h"
#include "ui/FrontEnd.h"
#include "frontends/wx/WxPageViews.h"

namespace {

// The page shown for a refused address or in place of one that failed (SetPage's own).
constexpr const char* kOwnPage = "about:blank";

// Pages come from servers the player does not control: they stay web pages. A page
// cannot take the view to a file of the player's, a data: text or a program's scheme.
bool Allowed(const wxString& url) {
  const std::string text(url.utf8_str());
  return platform::IsWebAddress(text) || text == kOwnPage;
}

void Refuse(const wxString& url, const char* what) {
  ui::LogProblem(std::string("Page view: refused ") + what + " \"" + std::string(url.utf8_str()) +
                 "\": not an http or https address");
}

// The colour the engine draws before (and under) a page: its own call, reached through
// the process's symbols, as wx has no way to it and one call needs none of its headers.
// Without it the view starts white.
void Paint(wxWebView* web, unsigned char red, unsigned char green, unsigned char blue) {
  struct Rgba {
    double red, green, blue, alpha;
  };
  using SetColour = void (*)(void* webView, const Rgba* colour);
  static const auto set = reinterpret_cast<SetColour>(dlsym(RTLD_DEFAULT, "webkit_web_view_set_background_color"));
  if (!set || !web || !web->GetNativeBackend()) return;
  const Rgba colour{red / 255.0, green / 255.0, blue / 255.0, 1.0};
  set(web->GetNativeBackend(), &colour);
}

wxWindow* Create(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxfe::PageViewHooks& hooks) {
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendWebKit)) return nullptr;
  wxWebView* web =
      wxWebView::New(parent, wxID_ANY, wxWebViewDefaultURLStr, pos, size, wxWebViewBackendWebKit, wxBORDER_NONE);
  if (!web) return nullptr;
  web->EnableContextMenu(false);
  web->Bind(wxEVT_WEBVIEW_NAVIGATING, [](wxWebViewEvent& e) {
    if (Allowed(e.GetURL())) return;
    Refuse(e.GetURL(), "to go to");
    e.Veto();
  });
  // A window only for the player's click: the engine itself refuses the windows that
  // script opens on its own (no event comes for them), and where the toolkit learns what
  // asked for one, anything but the player is refused here too.
  web->Bind(wxEVT_WEBVIEW_NEWWINDOW, [web, hook = hooks.newWindow](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL(), e.GetNavigationAction() != wxWEBVIEW_NAV_ACTION_OTHER);
  });
  // A server's page is drawn on white, as in any browser: one that sets no background
  // of its own would be unreadable on the launcher's colour.
  web->Bind(wxEVT_WEBVIEW_NAVIGATED, [web](wxWebViewEvent& e) {
    e.Skip();
    if (platform::IsWebAddress(std::string(e.GetURL().utf8_str()))) Paint(web, 255, 255, 255);
  });
  web->Bind(wxEVT_WEBVIEW_LOADED, [web, hook = hooks.navigated](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL(), true, false);
  });
  web->Bind(wxEVT_WEBVIEW_ERROR, [web, hook = hooks.navigated](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL(), false, e.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED);
  });
  return web;
}

void Load(wxWindow* view, const wxString& url) {
  if (!platform::IsWebAddress(std::string(url.utf8_str()))) {
    Refuse(url, "to load");
    return;
  }
  if (auto* web = dynamic_cast<wxWebView*>(view)) web->LoadURL(url);
}

void SetPage(wxWindow* view, const wxString& html, const wxString& baseUrl) {
  if (auto* web = dynamic_cast<wxWebView*>(view)) web->SetPage(html, baseUrl);
}

void SetBackground(wxWindow* view, unsigned char red, unsigned char green, unsigned char blue) {
  Paint(dynamic_cast<wxWebView*>(view), red, green, blue);
}

wxString CurrentUrl(wxWindow* view) {
  auto* web = dynamic_cast<wxWebView*>(view);
  return web ? web->GetCurrentURL() : wxString();
}

bool Busy(wxWindow* view) {
  auto* web = dynamic_cast<wxWebView*>(view);
  return web && web->IsBusy();
}

const wxfe::PageViews kPageViews = {Create, Load, SetPage, CurrentUrl, Busy, SetBackground};

}  // namespace

extern "C" __attribute__((visibility("default"))) const wxfe::PageViews* VelmoraPageViews() { return &kPageViews; }
