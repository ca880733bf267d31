// SPDX-License-Identifier: MIT
#pragma once
// One row of the character box: the texts shown beside the box for it, and the
// description the character login sends.
//   auto e = CharacterEntry_c::CreateNew(CharacterEntry_c::kFirstVariant);
//   box.SetItemData(row, reinterpret_cast<std::uintptr_t>(e.release()));

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "login/CharacterInfo_c.h"
#include "login/LoginReplies.h"  // PlayData

class CharacterEntry_c {
 public:
  enum Variant { kFirstVariant, kAfterDeletion };

  // The row that stands for creating a new character in the game (id "0").
  static std::unique_ptr<CharacterEntry_c> CreateNew(Variant variant);
  bool IsCreateNew() const { return m_strId == "0"; }

  std::string m_strId = "0";
  std::string m_strBreed;
  std::string m_strLocation;
  std::string m_strDisplay;
  std::string m_strLevel;
  std::string m_strProfession;
  CharacterInfo_c m_Info;
};

inline constexpr const char* kCreateNewCharacter = "[Create new character]";

// Names by index; "<invalid>" outside the table.
const char* BreedName(std::int32_t index);
const char* GenderName(std::int32_t index);
// "Breed: " + the breed name, "brawnkyn" spelt "brawnkin" and its first letter upper case.
std::string BreedText(std::int32_t index);
// The profession table's name for index, "<unknown>" outside it.
std::string ProfessionName(const std::vector<std::string>& professions, std::int32_t index);
// The playfield map's name for a number, "UNKNOWN <number>" when it has none.
std::string PlayfieldName(const std::map<std::string, std::string>& playfields, std::uint32_t number);

// "%u" of a 32-bit value, as the hand-off and the entries write numbers.
std::string UnsignedText(std::uint32_t v);
// The standard dotted-address parser's value (the address bytes in memory order read as
// one number, so 10.0.0.1 gives 16777226); 4294967295 for a text that is no address.
std::uint32_t DottedAddressValue(const std::string& text);
