// SPDX-License-Identifier: MIT
#pragma once
// The script of a headless run: its lines in order, each taken by whatever asks next.
//   headless::ScriptReader script;  script.LoadFile(path);
//   headless::ScriptLine line;  if (script.Next(line)) Answer(line.text);

#include <cstddef>
#include <deque>
#include <istream>
#include <mutex>
#include <string>

namespace headless {

struct ScriptLine {
  int number = 0;    // in the file, comment and blank lines counted
  std::string text;  // without the blanks around it
  std::string raw;   // without the leading blanks only

  // What follows the first `words` words as written: the one blank after them separates,
  // further blanks and the trailing ones belong to the text.
  std::string After(std::size_t words) const;
};

// The text without the blanks at either end.
std::string Trim(const std::string& s);
// A whole decimal int with nothing around it.
bool ParseInt(const std::string& s, int& out);

// The lines are taken from several threads: a box shown by the worker takes one too.
class ScriptReader {
 public:
  // Keeps the lines that say something: blank lines and `#` comment lines are skipped.
  void Load(std::istream& in);
  // False when the file cannot be read.
  bool LoadFile(const std::string& path);
  // Takes the next line; false when none is left.
  bool Next(ScriptLine& out);

 private:
  std::mutex m_mutex;
  std::deque<ScriptLine> m_lines;
};

}  // namespace headless
