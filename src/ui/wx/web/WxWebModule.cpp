// The page views' module (velmora-wx-web.so): the web views of the windows, on wx's
// WebKit backend. The window module loads it once a window with a page view is shown.

#include <wx/webview.h>

#include "ui/wx/WxPageViews.h"

namespace {

// Returns null when the WebKit backend is missing or the view cannot be made. The handlers hold
// their own copies of the hooks, so the hooks argument may go away after the call. They are bound
// on the view they capture, so that pointer lasts as long as they do.
wxWindow* Create(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxfe::PageViewHooks& hooks) {
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendWebKit)) return nullptr;
  wxWebView* web =
      wxWebView::New(parent, wxID_ANY, wxWebViewDefaultURLStr, pos, size, wxWebViewBackendWebKit, wxBORDER_NONE);
  if (!web) return nullptr;
  web->EnableContextMenu(false);
  web->Bind(wxEVT_WEBVIEW_NEWWINDOW, [web, hook = hooks.newWindow](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL());
  });
  web->Bind(wxEVT_WEBVIEW_LOADED, [web, hook = hooks.navigated](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL(), true, false);
  });
  // The navigated hook gets success and then user-cancelled: true, false after a load, and false
  // with the cancel flag here.
  web->Bind(wxEVT_WEBVIEW_ERROR, [web, hook = hooks.navigated](wxWebViewEvent& e) {
    if (hook) hook(web, e.GetURL(), false, e.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED);
  });
  return web;
}

void Load(wxWindow* view, const wxString& url) {
  // A null pointer or a window of another kind fails the cast, and nothing is loaded.
  if (auto* web = dynamic_cast<wxWebView*>(view)) web->LoadURL(url);
}

void SetPage(wxWindow* view, const wxString& html, const wxString& baseUrl) {
  if (auto* web = dynamic_cast<wxWebView*>(view)) web->SetPage(html, baseUrl);
}

wxString CurrentUrl(wxWindow* view) {
  auto* web = dynamic_cast<wxWebView*>(view);
  return web ? web->GetCurrentURL() : wxString();
}

bool Busy(wxWindow* view) {
  auto* web = dynamic_cast<wxWebView*>(view);
  return web && web->IsBusy();
}

// Filled by position, so the order must match the fields of PageViews.
const wxfe::PageViews kPageViews = {Create, Load, SetPage, CurrentUrl, Busy};

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up in the loaded module.
extern "C" __attribute__((visibility("default"))) const wxfe::PageViews* VelmoraPageViews() { return &kPageViews; }
