// SPDX-License-Identifier: MIT
#include "common/Timeouts.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "common/ProgressColours.h"
#include "platform/Files.h"
#include "platform/Text.h"

std::atomic<std::int32_t> GeneralTimeout{kDefaultGeneralTimeout};
std::atomic<std::int32_t> DimensionTimeout{kDefaultDimensionTimeout};
RgbColour ProgressBackColour = kDefaultProgressBackColour;
RgbColour ProgressBarColour = kDefaultProgressBarColour;

namespace {

constexpr std::int32_t kMinGeneral = 5;
constexpr std::int32_t kMinDimension = 2;
// A day. Far beyond any connection, and small enough that the seconds stay seconds when
// they become milliseconds and progress ticks.
constexpr std::int32_t kMaxTimeout = 24 * 60 * 60;

std::string TimeoutsPath() { return LauncherDataFolder() + "Timeouts.ini"; }

using platform::StartsWithNoCase;

// atoi: leading blanks, an optional sign, then digits; 0 when there are none. Saturates
// instead of overflowing.
std::int32_t LeadingInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<std::int32_t>(v);
}

// "r,g,b" after the key; the colour changes only when both commas are there.
void ReadColour(std::string_view rest, RgbColour& colour) {
  std::size_t c1 = rest.find(',');
  if (c1 == std::string_view::npos) return;
  std::size_t c2 = rest.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return;
  unsigned r = static_cast<unsigned>(LeadingInt(rest)) & 0xFF;
  unsigned g = static_cast<unsigned>(LeadingInt(rest.substr(c1 + 1))) & 0xFF;
  unsigned b = static_cast<unsigned>(LeadingInt(rest.substr(c2 + 1))) & 0xFF;
  colour = MakeRgb(r, g, b);
}

// False for a line that is no comment and holds none of the keys.
bool ApplyLine(std::string_view line) {
  if (line.empty() || line[0] == '#') return true;
  if (StartsWithNoCase(line, "General=")) {
    GeneralTimeout = LeadingInt(line.substr(8));
  } else if (StartsWithNoCase(line, "Dimension=")) {
    DimensionTimeout = LeadingInt(line.substr(10));
  } else if (StartsWithNoCase(line, "Progressbg=")) {
    ReadColour(line.substr(11), ProgressBackColour);
  } else if (StartsWithNoCase(line, "Progressfg=")) {
    ReadColour(line.substr(11), ProgressBarColour);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ReadTimeouts() {
  if (std::optional<std::string> text = platform::Fs().ReadFile(TimeoutsPath())) {
    SkippedLines skipped(TimeoutsPath());
    const std::vector<std::string> lines = platform::TextLines(*text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!ApplyLine(lines[i])) skipped.Add(i + 1, lines[i]);
  }
  if (GeneralTimeout < kMinGeneral) GeneralTimeout = kMinGeneral;
  if (DimensionTimeout < kMinDimension) DimensionTimeout = kMinDimension;
  if (GeneralTimeout > kMaxTimeout) GeneralTimeout = kMaxTimeout;
  if (DimensionTimeout > kMaxTimeout) DimensionTimeout = kMaxTimeout;
}

void WriteTimeouts() {
  char values[256];
  std::snprintf(values, sizeof values,
                "General=%i\r\nDimension=%i\r\nProgressbg=%i,%i,%i\r\nProgressfg=%i,%i,%i\r\n",
                static_cast<int>(GeneralTimeout.load()), static_cast<int>(DimensionTimeout.load()),
                static_cast<int>(RedOf(ProgressBackColour)), static_cast<int>(GreenOf(ProgressBackColour)),
                static_cast<int>(BlueOf(ProgressBackColour)), static_cast<int>(RedOf(ProgressBarColour)),
                static_cast<int>(GreenOf(ProgressBarColour)), static_cast<int>(BlueOf(ProgressBarColour)));
  std::string text =
      "# This file specifies the communication timeouts for Velmora.exe\r\n"
      "# Do not edit it by hand, click 'Settings' in Velmora.exe instead.\r\n"
      "#\r\n"
      "\r\n";
  text += values;
  // A temporary file renamed over the old one: a failed write keeps the previous settings.
  platform::Fs().WriteFileAtomic(TimeoutsPath(), text);
}
