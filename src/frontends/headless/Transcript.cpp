// SPDX-License-Identifier: MIT
#include "frontends/headless/Transcript.h"

#include <cerrno>
#include <cstring>

#include "ui/FrontEnd.h"

namespace headless {

std::string Quote(const std::string& s) { return "\"" + ui::JsonEscape(s) + "\""; }

Transcript::~Transcript() {
  // Only a file opened here is closed; standard error belongs to the process.
  if (m_ownOut) std::fclose(m_out);
}

bool Transcript::OpenFile(const std::string& path, std::string& why) {
  // Opened before the old output is given up, so on failure lines keep going where they went.
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    why = std::strerror(errno);
    return false;
  }
  // Held while the files are swapped, so WriteLine never meets a closed one.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_ownOut) std::fclose(m_out);
  m_out = f;
  m_ownOut = true;
  return true;
}

void Transcript::WriteLine(const std::string& json) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fputs(json.c_str(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);
}

}  // namespace headless
