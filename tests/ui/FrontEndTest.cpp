// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "ui/FrontEnd.h"

namespace {

TEST(JsonEscape, KeepsTextAndUtf8AndEscapesTheRest) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain 'text'", "plain 'text'"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nnext\r\ttab", "line\\nnext\\r\\ttab"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"caf\xe9", "caf\\u00e9"},          // a single-byte character set
      {"\xc3", "\\u00c3"},                // cut short
      {"\xc0\xaf", "\\u00c0\\u00af"},     // overlong
      {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},  // a surrogate
  };
  for (const Row& r : rows) EXPECT_EQ(ui::JsonEscape(r.in), r.out) << r.in;
}

}  // namespace
