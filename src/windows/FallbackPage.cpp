// SPDX-License-Identifier: MIT
#include "windows/FallbackPage.h"

#include <cstdio>

namespace {

// The texts carry settings (the site's host, the support address): nothing in them may
// become markup.
void AppendEscaped(std::string& out, const std::string& text) {
  // Works byte by byte: the four characters replaced are ASCII, so the bytes of a UTF-8 sequence
  // pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
}

}  // namespace

std::string FallbackPageHtml(const std::string& text) {
  // Room for "#", six hex digits and the terminator: the present colour gives "#101830".
  char background[8];
  std::snprintf(background, sizeof background, "#%02x%02x%02x", ui::Red(kFallbackPageBackground),
                ui::Green(kFallbackPageBackground), ui::Blue(kFallbackPageBackground));
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velmora Online</title>\n"
      "<style>body{background:" + std::string(background) + ";color:#e0e0f0;font-family:sans-serif;font-size:14px;margin:16px 20px}"
      "h1{font-size:22px;margin:0 0 14px}p{margin:0 0 10px;line-height:1.4}</style>\n"
      "</head><body>\n<h1>Velmora Online</h1>\n";
  // Lines end in "\r\n" (or "\n"); blank lines part the paragraphs.
  std::string paragraph;
  // An empty paragraph writes nothing, so repeated, leading or trailing blank lines leave no empty
  // elements in the page.
  auto flush = [&] {
    if (!paragraph.empty()) html += "<p>" + paragraph + "</p>\n";
    paragraph.clear();
  };
  // The "<=" gives the text after a final "\n" a pass of its own as an empty line; the step past
  // the end then stops the loop. "a\r\n\r\nb" yields "a", an empty line and "b", hence two
  // paragraphs.
  for (std::size_t i = 0; i <= text.size();) {
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
    } else {
      // Added outside AppendEscaped, so the break stays markup while the line itself is escaped.
      if (!paragraph.empty()) paragraph += "<br>";
      AppendEscaped(paragraph, line);
    }
    i = end + 1;
  }
  // The last paragraph need not have a blank line after it to close it.
  flush();
  return html + "</body></html>\n";
}
