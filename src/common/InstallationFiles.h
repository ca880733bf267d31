// SPDX-License-Identifier: MIT
#pragma once
// Two small files of the installation that the launcher and the support tool both read:
// "version.id" and the URL file "velmoralauncher.url". Parsed apart from any I/O.
//   LocalVersionInfo v = ParseVersionId(text);
//   UrlSettings urls; urls.errorBase = defaultBase;
//   ParseUrlFile(text, exeFolder, errorKey, urls);  // errorKey is cleared when it matched

#include <string>

class SkippedLines;

// --- version.id ----------------------------------------------------------------------
struct LocalVersionInfo {
  std::string version;  // at most 19 characters, "_EP1" removed
  bool largeClient = false;
};
// From the file's whole text: its first line.
LocalVersionInfo ParseVersionId(const std::string& fileText);

// --- the URL file --------------------------------------------------------------------
struct UrlSettings {
  std::string showUrl;
  std::string accountUrl;
  std::string loginUrl;
  std::string errorBase;
  int errorNumber = 0;
};

// Applies the URL file's lines to urls. A relative ERRORURL is taken from exeFolder.
// errorKey: the command line's server error key; cleared once a line matched it.
// Lines without "=" go to skipped when it is given.
void ParseUrlFile(const std::string& text, const std::string& exeFolder, std::string& errorKey, UrlSettings& urls,
                  SkippedLines* skipped = nullptr);
