// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontends/headless/ScriptReader.h"

namespace {

using headless::ScriptLine;

std::vector<ScriptLine> Read(const std::string& text) {
  std::istringstream in(text);
  headless::ScriptReader reader;
  reader.Load(in);
  std::vector<ScriptLine> out;
  for (ScriptLine line; reader.Next(line);) out.push_back(line);
  return out;
}

// A script written on Windows or indented by hand reads as the same lines, and the line
// numbers an error names are those of the file.
TEST(HeadlessScriptReader, KeepsTheLinesThatSaySomething) {
  struct Expected {
    int number;
    std::string text, raw;
  };
  struct Row {
    const char* script;
    std::vector<Expected> lines;
  } rows[] = {
      {"ok\r\ncancel\r\n", {{1, "ok", "ok"}, {2, "cancel", "cancel"}}},
      {"set 6 a b \r\n", {{1, "set 6 a b", "set 6 a b "}}},
      {"  # indented comment\n\t# tabbed\nyes\n", {{3, "yes", "yes"}}},
      {" \t \n\r\n\nretry", {{4, "retry", "retry"}}},
      {"\tset 6 x\t\n", {{1, "set 6 x", "set 6 x\t"}}},
      {"dump # not a comment\n", {{1, "dump # not a comment", "dump # not a comment"}}},
  };
  for (const Row& r : rows) {
    const std::vector<ScriptLine> got = Read(r.script);
    ASSERT_EQ(got.size(), r.lines.size()) << r.script;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].number, r.lines[i].number) << r.script;
      EXPECT_EQ(got[i].text, r.lines[i].text) << r.script;
      EXPECT_EQ(got[i].raw, r.lines[i].raw) << r.script;
    }
  }
}

// `set ID TEXT`: one blank ends the id, every other blank is typed.
TEST(HeadlessScriptReader, TheRestOfALineIsTheTextAsWritten) {
  struct Row {
    const char* line;
    std::string rest;
  } rows[] = {
      {"set 6  two", " two"},
      {"set\t6\tx y", "x y"},
      {"set 6", ""},
  };
  for (const Row& r : rows) {
    const std::vector<ScriptLine> got = Read(std::string(r.line) + "\n");
    ASSERT_EQ(got.size(), 1u) << r.line;
    EXPECT_EQ(got[0].After(2), r.rest) << r.line;
  }
}

}  // namespace
