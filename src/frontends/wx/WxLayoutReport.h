// SPDX-License-Identifier: MIT
#pragma once
// For tools that drive the wx windows (the GUI tests): with VELMORA_UI_LAYOUT set, each
// change of a shown window's layout appends one JSON line to that file,
//   {"event":"layout","template":157,"title":"…","focus":1,"controls":{"1":{"rect":[l,t,r,b],"visible":true,"enabled":true},…}}
// with the control rectangles of the window model in screen pixels.

namespace wxfe {

class WindowHost;

// The report file, or nullptr when there is none.
const char* LayoutReportPath();
void WriteLayout(const WindowHost& host);

}  // namespace wxfe
