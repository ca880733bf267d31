// SPDX-License-Identifier: MIT
#include "supporttool/DesktopEntry.h"

#include "upkeep/FileDigest.h"

namespace support {

namespace {

bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string DesktopEntryId(const std::string& root) { return Md5Hex(root).substr(0, 16); }

std::string DesktopString(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ExecArgument(const std::string& arg) {
  // The characters that make an argument need quotes; inside them, four more need a backslash.
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (arg.find_first_of(kReserved) == std::string::npos && !arg.empty()) {
    quoted = arg;
  } else {
    quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
  }
  // A field code starts with '%': a literal one is doubled.
  std::string out;
  for (char c : quoted) out += c == '%' ? std::string("%%") : std::string(1, c);
  return DesktopString(out);
}

std::string InstallationLabel(const std::string& root, const std::string& home) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (!h.empty() && h != "/" && r.size() > h.size() + 1 && r.compare(0, h.size(), h) == 0 && r[h.size()] == '/')
    return r.substr(h.size() + 1);
  return r;
}

std::optional<std::string> DesktopEntryText(const std::string& root, const std::string& iconName, const std::string& label,
                                            std::string& why) {
  for (const std::string* s : {&root, &iconName, &label}) {
    if (s->find_first_of("\n\r") != std::string::npos) return why = "the path " + *s + " holds a line break", std::nullopt;
    if (!IsUtf8(*s)) return why = "the path " + *s + " is not UTF-8 text", std::nullopt;
  }
  const std::string program = root + "Velmora.exe";
  // GLib looks for the Exec line's program before expanding its "%%": a path holding '%'
  // would never be found, and the entry never shown. env is found, and is handed the
  // path with the '%' restored.
  const std::string exec = program.find('%') == std::string::npos ? ExecArgument(program) : "env " + ExecArgument(program);
  std::string t = "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.4\n";
  t += "Name=" + DesktopString("Velmora Online (" + label + ")") + "\n";
  t += "GenericName=Game launcher\n";
  t += "Comment=" + DesktopString("Start Velmora Online from " + root) + "\n";
  t += "Exec=" + exec + "\n";
  t += "Path=" + DesktopString(root) + "\n";
  if (!iconName.empty()) t += "Icon=" + DesktopString(iconName) + "\n";
  t += "Terminal=false\n";
  t += std::string("StartupWMClass=") + kWindowClass + "\n";
  t += "Categories=Game;RolePlaying;\n";
  return t;
}

}  // namespace support
