// SPDX-License-Identifier: MIT
#pragma once
// Whole-file reads and writes for test fixtures, bytes as they are.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// "" when the file cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces the file, making its folders first.
inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace testsupport
