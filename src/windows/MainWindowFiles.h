// SPDX-License-Identifier: MIT
#pragma once
// The main window's data files, read apart from any I/O so they can be tested as
// tables: "professions.txt" and "pfnrmap.dat", and the URL file, whose reader is in
// common/ because the support tool reads it too.
//   ParseProfessions(text, professions);

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/InstallationFiles.h"

class SkippedLines;

// Highest profession number and widest playfield range a line may name; lines beyond
// them are skipped (a typo must not allocate gigabytes or stall the start).
inline constexpr int kMaxProfessionIndex = 4095;
inline constexpr unsigned kMaxPlayfieldRange = 1u << 16;
// Numbers the whole file may name, counted over all its lines: many wide lines must not
// add up to the gigabytes and the stall one line may not cause. Further numbers are skipped.
inline constexpr std::size_t kMaxPlayfieldEntries = 1u << 16;
// Bytes of names those numbers may take in all: each number keeps its own copy, so one
// long name over a wide range would otherwise cost the range times its length.
inline constexpr std::size_t kMaxPlayfieldNameBytes = std::size_t{16} << 20;

// "number=name" lines inserted at their index (gaps stay empty, an index inside the
// table shifts the later names up).
void ParseProfessions(const std::string& text, std::vector<std::string>& professions, SkippedLines* skipped = nullptr);

// "first[-end];name" lines: every number in [first, end) maps to name; end defaults to first + 1.
void ParsePlayfields(const std::string& text, std::map<std::string, std::string>& playfields,
                     SkippedLines* skipped = nullptr);
