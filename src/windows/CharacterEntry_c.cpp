// SPDX-License-Identifier: MIT
#include "windows/CharacterEntry_c.h"

#include <cctype>
#include <cstdio>

// Builds the create-new entry and turns the numbers of a login reply into the texts shown beside
// the character box. Indexes outside a table and numbers missing from a map give a marker text
// instead of failing, so callers can pass values from the server unchecked. The address parser
// stands apart and reports a bad text through its return value.
std::unique_ptr<CharacterEntry_c> CharacterEntry_c::CreateNew(Variant variant) {
  auto e = std::make_unique<CharacterEntry_c>();
  e->m_strId = "0";
  e->m_strDisplay = kCreateNewCharacter;
  if (variant == kFirstVariant) {
    e->m_strBreed = "Breed: Not set";
    e->m_strLocation = "PF: Startup";
    e->m_strLevel = "Level: 0";
    e->m_strProfession = "Not set";
  } else {
    e->m_strBreed = "Special";
    e->m_strLocation = "Startup";
  }
  return e;
}

const char* BreedName(std::int32_t index) {
  static const char* const names[] = {"<nothing>", "plainkin", "quickhand", "mindweaver", "brawnkyn"};
  return index >= 0 && index < 5 ? names[index] : "<invalid>";
}

const char* GenderName(std::int32_t index) {
  static const char* const names[] = {"<nothing>", "unisex", "male", "female"};
  return index >= 0 && index < 4 ? names[index] : "<invalid>";
}

std::string BreedText(std::int32_t index) {
  std::string text = std::string("Breed: ") + BreedName(index);
  // Both spellings have 8 letters, and the new one does not contain the old, so the loop ends.
  for (std::size_t at; (at = text.find("brawnkyn")) != std::string::npos;) text.replace(at, 8, "brawnkin");
  // "Breed: " is 7 characters long, so index 7 is the name's first letter. BreedName never gives
  // an empty text, so it exists; the '<' of a marker stays unchanged.
  text[7] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[7])));
  return text;
}

std::string ProfessionName(const std::vector<std::string>& professions, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= professions.size()) return "<unknown>";
  return professions[static_cast<std::size_t>(index)];
}

std::string PlayfieldName(const std::map<std::string, std::string>& playfields, std::uint32_t number) {
  const std::string key = UnsignedText(number);
  auto it = playfields.find(key);
  return it != playfields.end() ? it->second : "UNKNOWN <" + key + ">";
}

std::string UnsignedText(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", v);
  return buf;
}

std::uint32_t DottedAddressValue(const std::string& text) {
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t value = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return kNone;
      ++i;
    }
    std::size_t start = i;
    unsigned n = 0;
    // Stopping after 4 digits keeps n at 9999 or less, so it cannot overflow before the test
    // against 255.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4)
      n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start || n > 255) return kNone;
    value |= static_cast<std::uint32_t>(n) << (8 * part);
  }
  return i == text.size() ? value : kNone;
}
