// SPDX-License-Identifier: MIT
#pragma once
// The transcript of a headless run: one JSON object a line, written out at once so that
// a run that ends abruptly still leaves every line it wrote.
//   headless::Transcript out;  out.WriteLine("{\"text\":" + headless::Quote(text) + "}");

#include <cstdio>
#include <mutex>
#include <string>

namespace headless {

// A JSON string: the text escaped and quoted.
std::string Quote(const std::string& s);

class Transcript {
 public:
  Transcript() = default;  // standard error until a file is opened
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Writes to a new file from now on; false with the system's reason when it cannot.
  bool OpenFile(const std::string& path, std::string& why);
  // Safe from any thread: lines never interleave.
  void WriteLine(const std::string& json);

 private:
  std::FILE* m_out = stderr;
  bool m_ownOut = false;
  std::mutex m_mutex;
};

}  // namespace headless
