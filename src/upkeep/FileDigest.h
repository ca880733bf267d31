// SPDX-License-Identifier: MIT
#pragma once
// MD5 of a file's bytes, read in bounded chunks so memory does not grow with the file.
//   unsigned char d[16]; if (FileDigest("client.exe", d)) LogError(DigestHex(d));

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Files.h"

inline constexpr std::size_t kDigestSize = 16;

// False (and a "<path> can't be opened" line on standard output) when the file cannot
// be opened or read.
bool FileDigest(const std::string& path, unsigned char digest[16]);

enum class DigestStatus { Ok, Unreadable, Cancelled };

// The quiet form for the hashing workers: prints nothing, stops between chunks once
// *cancel becomes true.
DigestStatus ComputeFileDigest(const std::string& path, unsigned char digest[16],
                               const std::atomic<bool>* cancel = nullptr);

// The file opened through platform::Fs() for hashing; null when it cannot be read.
std::unique_ptr<platform::FileReader> OpenForDigest(const std::string& path);

// 32 lower-case hex digits.
std::string DigestHex(const unsigned char digest[16]);
// MD5 of bytes in memory, as DigestHex text.
std::string Md5Hex(const std::string& bytes);
