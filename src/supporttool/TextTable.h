// SPDX-License-Identifier: MIT
#pragma once
// A plain text table for the human form of the reports: columns as wide as their widest
// cell, two blanks between them.
//   TextTable t({"OUTCOME", "FILE"}); t.Add({"missing", "client/x.dat"}); out << t.Text();

#include <string>
#include <vector>

namespace support {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headings) : m_rows{std::move(headings)} {}
  void Add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
  bool Empty() const { return m_rows.size() <= 1; }
  std::string Text() const;

 private:
  std::vector<std::vector<std::string>> m_rows;
};

}  // namespace support
