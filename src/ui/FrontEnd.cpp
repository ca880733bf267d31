// SPDX-License-Identifier: MIT
#include "ui/FrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {
// Not owned. It is read without a lock, so it has to be set before other threads call into ui::.
FrontEnd* g_front = nullptr;

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, so the lead bytes start at 0xC2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  // Checked before any following byte is read: a sequence cut off by the end of the text counts as
  // invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF.
  if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
  // ED A0 80 would be U+D800, the first surrogate.
  if (c == 0xED && b(i + 1) > 0x9F) return 0;
  if (c == 0xF0 && b(i + 1) < 0x90) return 0;
  // F4 90 80 80 would be U+110000, one past the last code point.
  if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
  return n;
}
}  // namespace

void SetFrontEnd(FrontEnd* fe) { g_front = fe; }

namespace {
std::mutex g_problemMutex;
std::function<void(const std::string&)> g_problemLog;
}  // namespace

void SetProblemLog(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> lock(g_problemMutex);
  g_problemLog = std::move(log);
}

void LogProblem(const std::string& text) {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard<std::mutex> lock(g_problemMutex);
    // The function is copied under the lock and called after it is released, so a log function may
    // itself call LogProblem or SetProblemLog without a deadlock.
    log = g_problemLog;
  }
  if (log)
    log(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

FrontEnd& Front() {
  // Callers that can do without windows have to ask HasFrontEnd first, as MessageBox does; here a
  // missing front end ends the program.
  if (!g_front) {
    std::fputs("Velmora: no front end is set\n", stderr);
    std::abort();
  }
  return *g_front;
}

bool HasFrontEnd() { return g_front != nullptr; }

void DispatchPending() {
  if (g_front) g_front->DispatchPending();
}

void DispatchPendingWithoutInput() {
  if (g_front) g_front->DispatchPendingWithoutInput();
}

bool TakeEscapeReleased() { return g_front && g_front->TakeEscapeReleased(); }

void RunOnWindowThread(const std::function<void()>& fn) {
  if (g_front) {
    g_front->RunOnWindowThread(fn);
  } else {
    // Without a front end there is no window thread to hand over to, so fn runs on the caller's
    // thread.
    fn();
  }
}

std::string JsonEscape(const std::string& s) {
  static const char* const hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t n = Utf8Length(s, i)) {
      // The sequence is copied whole and i moves past all its bytes: C3 A9 stays two bytes.
      out.append(s, i, n);
      i += n;
    } else {
      // Texts from files may be in a single-byte character set: such a byte is shown as
      // the Latin-1 character it stands for, so the line stays valid JSON.
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    }
  }
  return out;
}

}  // namespace ui
