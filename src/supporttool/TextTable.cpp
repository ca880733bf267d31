// SPDX-License-Identifier: MIT
#include "supporttool/TextTable.h"

#include <algorithm>

namespace support {

namespace {

// Columns line up by characters, not bytes, for names in UTF-8.
std::size_t Width(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "é" is two bytes
  // but has width 1.
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string TextTable::Text() const {
  std::vector<std::size_t> widths;
  for (const auto& row : m_rows) {
    // Rows may differ in length; the widths grow to the longest one.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::string out;
  for (const auto& row : m_rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // In a column 7 wide, "bad" gets 7 - 3 + 2 = 6 blanks. The subtraction cannot go below zero,
      // as widths[c] is the largest width in the column. The last cell gets none, and blanks left
      // by empty end cells are stripped below.
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace support
