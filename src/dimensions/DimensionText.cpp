// SPDX-License-Identifier: MIT
#include "dimensions/DimensionText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/ErrorLog.h"
#include "platform/Text.h"

namespace {

// Turns downloaded or local directory text into plain values, with no I/O and no state kept
// between calls. Server lines become host, port and path records, and version strings become
// numbers whose first difference gives the verdict. Both the fetched message page and the notice
// that replaces an unreachable one end in HtmlToText, which rewrites the string in place. Input
// that does not parse yields empty or zero values rather than an exception.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Searching resumes behind the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    pos += to.size();
  }
}

}  // namespace

std::vector<DimensionServer> ParseDimensionServerLines(const std::string& text, bool patchServers,
                                                       SkippedLines* skipped) {
  std::vector<DimensionServer> servers;
  // Kept across lines: a line that ends in a .txt name sets the file name for later lines that
  // give none.
  std::string fileName = "dimensions.txt";
  std::size_t number = 0;
  for (std::string line : platform::TextLines(text)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (skipped && line.find(':', StartsWithNoCase(line, "http://") ? 7 : 0) == std::string::npos)
      skipped->Add(number, line);
    if (StartsWithNoCase(line, "http://")) line.erase(0, 7);
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    DimensionServer server;
    server.host = line.substr(0, colon);
    // strtol leaves end at the first character after the port, so the rest is the path. Without
    // digits the port is 0 and the path starts right after the colon.
    const char* digits = line.c_str() + colon + 1;
    char* end = nullptr;
    long port = std::strtol(digits, &end, 10);
    server.port = static_cast<int>(port);
    std::string path = end ? std::string(end) : std::string();
    if (platform::EndsWithNoCase(path, ".txt")) {
      // A backslash is preferred as the separator; the slash is tried only when there is none. For
      // "h:7000/dim/list.txt" the path "/dim/list.txt" splits into the name "list.txt" and the
      // folder "/dim", which are joined again below as "/dim/list.txt".
      std::size_t split = path.rfind('\\');
      if (split == std::string::npos) split = path.rfind('/');
      std::size_t nameStart = split == std::string::npos ? 0 : split + 1;
      fileName = path.substr(nameStart);
      path = split == std::string::npos ? std::string() : path.substr(0, split);
    }
    std::size_t semi = path.find(';');
    if (semi != std::string::npos) path.erase(semi);
    // An empty path also gets its slash here, so "h:7000" gives "/dimensions.txt" unless an
    // earlier line changed the name.
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '/';
    path += patchServers ? std::string("patchservers.txt") : fileName;
    server.path = path;
    servers.push_back(server);
  }
  return servers;
}

VersionParts ParseVersion(const std::string& version) {
  VersionParts v;
  int n = std::sscanf(version.c_str(), "%u.%u.%u.%u", &v.part[0], &v.part[1], &v.part[2], &v.part[3]);
  // sscanf returns a negative value for empty text, which counts as no parts. Parts that were not
  // read stay 0.
  v.count = n < 0 ? 0 : n;
  return v;
}

VersionVerdict CompareVersions(const std::string& localVersion, const std::string& dimensionVersion) {
  VersionParts local = ParseVersion(localVersion);
  VersionParts remote = ParseVersion(dimensionVersion);
  VersionVerdict verdict;
  for (int i = 0; i < 4; ++i) {
    auto diff = static_cast<std::int32_t>(local.part[i] - remote.part[i]);
    if (diff == 0) continue;
    if (diff < 0)
      verdict.needsPatch = true;
    else if (remote.count > 2 && local.count == 2)
      verdict.needsPatch = true;
    else
      verdict.oldServer = true;
    break;
  }
  if (local.count != remote.count) verdict.needsPatch = true;
  return verdict;
}

bool IsDottedHost(const std::string& host) {
  // Tests the characters and not the form: an empty host and "1.2" pass as well.
  return host.find_first_not_of(".0123456789") == std::string::npos;
}

std::string HostLookupErrorText(int code) {
  // The cases are Winsock error codes. LookupHosts repeats a lookup by itself for 11002 alone.
  switch (code) {
    case 10004: return "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall.";
    case 10014: return "The name parameter is not a valid part of the user address space";
    case 10036:
      return "A blocking Windows Sockets 1.1 call is in progress,\nor the service provider is still processing a callback function";
    case 10050: return "The network subsystem failed";
    case 10093: return "Sockets not initialized";
    case 11001: return "Host not found";
    case 11002: return "non-authoritative server not found, or possible server-failure";
    case 11003: return "A nonrecoverable error occurred";
    case 11004: return "Valid name, no data record of requested type.";
    default: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "Unknown error %u", static_cast<unsigned>(code));
      return buf;
    }
  }
}

std::vector<std::string> ParsePatchServerText(const std::string& text) {
  std::vector<std::string> out;
  for (std::string line : platform::TextLines(text)) {
    std::size_t first = line.find(';');
    if (first != std::string::npos) {
      // With "a;b;h:7000" the second semicolon is at 3 and "h:7000" remains. A line with fewer
      // than two semicolons is kept whole.
      std::size_t second = line.find(';', first + 1);
      if (second != std::string::npos) line.erase(0, second + 1);
    }
    out.push_back(std::move(line));
  }
  return out;
}

void SplitPageAddress(const std::string& address, std::string& host, std::string& path) {
  std::size_t slashes = address.find("//");
  if (slashes != std::string::npos && slashes + 2 < address.size()) {
    std::size_t slash = address.find('/', slashes + 2);
    if (slash != std::string::npos) {
      host = address.substr(slashes + 2, slash - (slashes + 2));
      path = address.substr(slash);
      return;
    }
  }
  host.clear();
  path = address;
}

std::string MessageTextFromPage(const std::string& page) {
  std::size_t begin = page.find(kMessageBegin);
  std::size_t end = page.find(kMessageEnd);
  std::string text;
  if (begin != std::string::npos && end != std::string::npos) {
    // The site puts a line break after the marker; a page that starts its text right
    // after it keeps that text whole.
    std::size_t from = begin + std::char_traits<char>::length(kMessageBegin);
    if (from < page.size() && (page[from] == '\n' || page[from] == '\r' || page[from] == ' ' || page[from] == '\t'))
      ++from;
    // When the end marker comes before the text begins, the result stays empty; the check also
    // keeps the unsigned length from wrapping.
    if (end > from) text = page.substr(from, end - from);
    HtmlToText(text);
  } else {
    text = page;
    HtmlToText(text);
    text = "Parser-tags missing! Dumping page:\r\n" + text;
  }
  return text;
}

std::string UnavailableSiteText(const std::string& host, const std::string& supportContact) {
  std::string text = std::string(kMessageBegin) + "\r\nThe site '" + host + "' is not available at the moment.\r\n" +
                     "If the problem persists, please contact support:\r\n" + "   " + supportContact + "\r\n" +
                     kMessageEnd;
  // The markers have the form of tags, so the conversion removes them from the notice.
  HtmlToText(text);
  return text;
}

void HtmlToText(std::string& text) {
  // Line breaks in the source go first, because the ones that stand for <br>, <p> and <hr> are put
  // in further down and would otherwise be deleted too.
  ReplaceAll(text, "\r", "");
  ReplaceAll(text, "\n", "");
  ReplaceAll(text, "&nbsp;", " ");
  // Runs of spaces shrink to one, after "&nbsp;" has become a space so that those collapse as
  // well.
  std::size_t pos;
  while ((pos = text.find("  ")) != std::string::npos) text.erase(pos, 1);
  ReplaceAll(text, "<br>", "\r\n");
  ReplaceAll(text, "<p>", "\r\n\r\n ");
  ReplaceAll(text, "<hr>", "\r\n---\r\n");

  // Angle brackets inside parentheses are left as text: "(a<b)" stays as it is.
  int parens = 0;
  int tags = 0;
  std::size_t tagStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') ++parens;
    if (c == ')') --parens;
    if (parens == 0) {
      if (c == '<') {
        if (tags == 0) tagStart = i;
        ++tags;
      } else if (c == '>') {
        if (--tags == 0) {
          text.erase(tagStart, i - tagStart + 1);
          // The erase moves the unread text down to tagStart. In "a<b>c" the tag spans 1 to 3;
          // once it is gone, "c" sits at 1 and is read next.
          i = tagStart;
          continue;
        }
      }
    }
    ++i;
  }
}
