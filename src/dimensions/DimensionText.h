// SPDX-License-Identifier: MIT
#pragma once
// The text formats of the dimension directory, apart from any I/O so they can be
// tested as tables: dimension server lines, version comparison, patch server lists,
// message pages and their conversion to plain text.
//   auto servers = ParseDimensionServerLines(fileText, false);
//   VersionVerdict v = CompareVersions("15.5.1.3", "15.5.2.0");  // v.needsPatch

#include <string>
#include <vector>

class SkippedLines;

#include "platform/Text.h"

struct DimensionServer {
  std::string host;
  int port = 0;
  std::string path;  // with the file name, e.g. "/dim/dimensions.txt"
  bool operator==(const DimensionServer&) const = default;
};

// Reads "DimensionServer.url" lines ([http://]host:port[path][;comment]). With
// patchServers set every path ends in "patchservers.txt".
// Lines that name no server go to skipped when it is given.
std::vector<DimensionServer> ParseDimensionServerLines(const std::string& text, bool patchServers,
                                                       SkippedLines* skipped = nullptr);

// A version read as up to four unsigned numbers "%u.%u.%u.%u"; count is 0 to 4.
struct VersionParts {
  unsigned part[4] = {0, 0, 0, 0};
  int count = 0;
};
VersionParts ParseVersion(const std::string& version);

struct VersionVerdict {
  bool needsPatch = false;
  bool oldServer = false;
};
// Compares a dimension's version with the local client's.
VersionVerdict CompareVersions(const std::string& localVersion, const std::string& dimensionVersion);

// True when the host text holds only ".0123456789" (looked up by address, not name).
bool IsDottedHost(const std::string& host);

// The text shown for a failed host lookup's socket error code.
std::string HostLookupErrorText(int code);

// Lines of a downloaded "patchservers.txt": a line with two or more ";" keeps only what
// follows the second one; CRs are removed.
std::vector<std::string> ParsePatchServerText(const std::string& text);

// Splits a page address into host and path ("http://h/p" -> "h", "/p"); without a host
// part the host is empty and the path is the whole address.
void SplitPageAddress(const std::string& address, std::string& host, std::string& path);

inline constexpr const char* kMessageBegin = "<!--VMMSG.begin -->";
inline constexpr const char* kMessageEnd = "<!--VMMSG.end -->";

// The message text of a fetched page: the block between the markers, converted; or
// the whole page after a "Parser-tags missing!" line when a marker is missing.
std::string MessageTextFromPage(const std::string& page);
// The text that stands in for a page that could not be fetched.
std::string UnavailableSiteText(const std::string& host, const std::string& supportContact);

// Converts a piece of HTML to plain text, in place.
void HtmlToText(std::string& text);

// Case-insensitive helpers shared by the directory and the main window.
using platform::EqualsNoCase;
using platform::StartsWithNoCase;
