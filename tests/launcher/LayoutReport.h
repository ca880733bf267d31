// SPDX-License-Identifier: MIT
// What the wx windows report of their layout (VELMORA_UI_LAYOUT), read back by the GUI
// tests that find controls and the window's state there instead of in pixels.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "support/Xvfb.h"

namespace layout {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // screen pixels
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct Control {
  Rect rect;
  bool visible = false, enabled = false;
  bool Usable() const { return visible && enabled && rect.Width() > 0 && rect.Height() > 0; }
};

struct Layout {
  std::string title;
  int focus = -1;
  // The focused field's selection, from == to the caret; -1 when the focus is not in a field.
  int selectionFrom = -1, selectionTo = -1;
  Rect window;  // the top-level window, frame included
  int clientWidth = 0, clientHeight = 0;
  bool minimisable = false, maximisable = false, maximised = false;
  std::map<int, Control> controls;
  bool Usable(int id) const {
    auto c = controls.find(id);
    return c != controls.end() && c->second.Usable();
  }
  bool Visible(int id) const {
    auto c = controls.find(id);
    return c != controls.end() && c->second.visible;
  }
};

inline std::optional<Layout> Parse(const std::string& line) {
  Layout l;
  std::smatch m;
  if (std::regex_search(line, m, std::regex(R"re("title":"((?:[^"\\]|\\.)*)")re"))) l.title = m[1];
  if (std::regex_search(line, m, std::regex(R"("focus":(-?\d+))"))) l.focus = std::stoi(m[1]);
  if (std::regex_search(line, m, std::regex(R"("selection":\[(\d+),(\d+)\])"))) {
    l.selectionFrom = std::stoi(m[1]);
    l.selectionTo = std::stoi(m[2]);
  }
  if (std::regex_search(line, m,
                        std::regex(R"re("window":\{"rect":\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\],"client":\[(\d+),(\d+)\],"minimisable":(true|false),"maximisable":(true|false),"maximised":(true|false)\})re"))) {
    l.window = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    l.clientWidth = std::stoi(m[5]);
    l.clientHeight = std::stoi(m[6]);
    l.minimisable = m[7] == "true";
    l.maximisable = m[8] == "true";
    l.maximised = m[9] == "true";
  }
  static const std::regex control(
      R"re("(\d+)":\{"rect":\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\],"visible":(true|false),"enabled":(true|false)\})re");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), control); it != std::sregex_iterator(); ++it) {
    const std::smatch& c = *it;
    l.controls[std::stoi(c[1])] = {{std::stoi(c[2]), std::stoi(c[3]), std::stoi(c[4]), std::stoi(c[5])},
                                   c[6] == "true", c[7] == "true"};
  }
  return l;
}

// The last layout reported for a window of that template.
inline std::optional<Layout> Last(const std::string& file, int templateId) {
  std::ifstream in(file);
  std::string line, last;
  const std::string key = "{\"event\":\"layout\",\"template\":" + std::to_string(templateId) + ",";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) last = line;
  if (last.empty()) return std::nullopt;
  return Parse(last);
}

// Waits until the window's last reported layout fits pred.
inline std::optional<Layout> WaitFor(const std::string& file, int templateId,
                                     const std::function<bool(const Layout&)>& pred,
                                     std::chrono::milliseconds timeout) {
  std::optional<Layout> l;
  if (test::WaitFor([&] { return (l = Last(file, templateId)) && pred(*l); }, timeout)) return l;
  return std::nullopt;
}

}  // namespace layout
