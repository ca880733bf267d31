// SPDX-License-Identifier: MIT
#pragma once
// The page views live in a module of their own (velmora-wx-web.so), the only one linked
// to the browser engine: its libraries take longer to load than the rest of the windows
// together, so they are loaded once the first window that shows a page is on the screen.
//   const wxfe::PageViews* pv = entry();  // VelmoraPageViews in the module
//   wxWindow* view = pv->create(parent, pos, size, hooks); pv->load(view, url);

#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

namespace wxfe {

// What the view tells its window. Each hook gets the view itself.
struct PageViewHooks {
  // A page asks for a new window for url; byClick: the player's click asked for it.
  std::function<void(wxWindow* view, const wxString& url, bool byClick)> newWindow;
  // A load of url ended; superseded is true when the next load replaced it.
  std::function<void(wxWindow* view, const wxString& url, bool ok, bool superseded)> navigated;
};

// The module's entry points; the views are ordinary child windows of their parent.
struct PageViews {
  // nullptr when the engine cannot make a view.
  wxWindow* (*create)(wxWindow* parent, const wxPoint& pos, const wxSize& size, const PageViewHooks& hooks);
  // Only http and https addresses; any other is refused and reported to ui::LogProblem.
  void (*load)(wxWindow* view, const wxString& url);
  // Shows html as the page, with baseUrl as its address.
  void (*setPage)(wxWindow* view, const wxString& html, const wxString& baseUrl);
  // The address of the page the view shows, and whether a load is under way.
  wxString (*currentUrl)(wxWindow* view);
  bool (*busy)(wxWindow* view);
  // What the view shows before a page has painted anything, until a page from a web
  // address comes (white otherwise).
  void (*setBackground)(wxWindow* view, unsigned char red, unsigned char green, unsigned char blue);
};

// The module's one exported symbol: extern "C" const PageViews* VelmoraPageViews().
constexpr const char* kPageViewsEntry = "VelmoraPageViews";
using PageViewsEntry = const PageViews* (*)();

}  // namespace wxfe
