// SPDX-License-Identifier: MIT
#include "frontends/wx/WxLayoutReport.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <wx/toplevel.h>
#include <wx/textentry.h>

#include "ui/FrontEnd.h"
#include "frontends/wx/WxHost.h"

namespace wxfe {

// Appends a snapshot of a shown window to the report as one JSON line. The path is read from the
// environment on the first call and kept for the rest of the process, so later changes to the
// variable have no effect. WriteLayout builds the whole line in memory from the model and the live
// widgets, and touches the file only at the end.
const char* LayoutReportPath() {
  static const char* path = [] {
    const char* p = std::getenv("VELMORA_UI_LAYOUT");
    // A variable set to an empty string counts as unset.
    return p && *p ? p : nullptr;
  }();
  return path;
}

void WriteLayout(const WindowHost& host) {
  const char* path = LayoutReportPath();
  const ui::Dialog* model = host.Model();
  // The model is null once the host is torn down.
  if (!path || !model || !host.Top() || !host.Top()->IsShown()) return;
  // The window's controls where they are on the screen now; a tool that drives the
  // windows takes the last line of a template.
  std::ostringstream line;
  line << "{\"event\":\"layout\",\"template\":" << model->TemplateId() << ",\"title\":\""
       << ui::JsonEscape(model->GetWindowText().empty() && model->Template() ? model->Template()->caption
                                                                              : model->GetWindowText())
       << "\",\"focus\":" << model->GetFocusItem();
  // Where the caret is, or what is selected, in the focused field: tells whether typing
  // would replace the field's text.
  if (const wxWindow* focused = host.WidgetFor(model->GetFocusItem())) {
    // wxTextEntry is a mix-in beside wxWindow, so this casts across; other widgets get no
    // selection entry. Equal ends mean a bare caret.
    if (const auto* entry = dynamic_cast<const wxTextEntry*>(focused)) {
      long from = 0, to = 0;
      entry->GetSelection(&from, &to);
      line << ",\"selection\":[" << from << "," << to << "]";
    }
  }
  const wxTopLevelWindow* top = host.Top();
  const wxRect outer = top->GetScreenRect();
  const wxSize client = host.Container()->GetClientSize();
  // Right and bottom are exclusive: x 100 with width 400 gives 500.
  line << ",\"window\":{\"rect\":[" << outer.x << "," << outer.y << "," << outer.x + outer.width << ","
       << outer.y + outer.height << "],\"client\":[" << client.x << "," << client.y
       << "],\"minimisable\":" << (top->HasFlag(wxMINIMIZE_BOX) ? "true" : "false")
       << ",\"maximisable\":" << (top->HasFlag(wxMAXIMIZE_BOX) ? "true" : "false")
       << ",\"maximised\":" << (top->IsMaximized() ? "true" : "false") << "}";
  line << ",\"controls\":{";
  bool first = true;
  for (const ui::ControlState& c : model->Controls()) {
    // Ids become JSON keys, so controls sharing -1 would collide.
    if (c.destroyed || c.id == -1) continue;
    // Model rectangles are relative to the container's client area: left 10 in one starting at
    // screen x 100 gives 110.
    const wxPoint at = host.Container()->ClientToScreen(wxPoint(c.rect.left, c.rect.top));
    line << (first ? "" : ",") << "\"" << c.id << "\":{\"rect\":[" << at.x << "," << at.y << ","
         << at.x + c.rect.Width() << "," << at.y + c.rect.Height() << "],\"visible\":" << (c.visible ? "true" : "false")
         << ",\"enabled\":" << (c.enabled ? "true" : "false") << "}";
    first = false;
  }
  line << "}}\n";
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  // Closed on return, which flushes the line before the lock is released.
  std::ofstream out(path, std::ios::app);
  out << line.str();
}

}  // namespace wxfe
