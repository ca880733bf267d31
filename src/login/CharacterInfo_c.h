// SPDX-License-Identifier: MIT
#pragma once
// The character description of the login protocol, and the reader of the character
// list (body of reply 14).
//   BinaryStream s(body, kMessageBodySize);
//   CharacterList list = ReadCharacterList(s);
//   for (auto& r : list.records) ...

#include <cstdint>
#include <string>
#include <vector>

class BinaryStream;

class CharacterInfo_c {
 public:
  // Reads the wire form (format version first). False when the stream ran out.
  // A name or area length of 255 or more is skipped and shows "ERROR-CHANGE-NAME" /
  // "ERROR-CHANGE-AREA", so the rest stays readable.
  bool Read(BinaryStream& s);

  std::uint32_t m_nCharacterId = 0;
  std::string m_strName = "name unknown";
  std::int32_t m_nBreed = 0;
  std::int32_t m_nGender = 0;
  std::int32_t m_nProfession = 0;
  std::int32_t m_nLevel = 0;
  std::string m_strArea = "area unknown";
  std::int32_t m_nExtraFlag = 0;
  std::string m_strExtraText;
  std::int32_t m_nReserved[3] = {0, 0, 0};
};

// The playfield of a character record: a plain number for record versions below 4,
// a playfield proxy (version byte 0x61, six values, the second the number) from 4 on.
// False with error "Invalid playfieldproxy version" for another proxy version byte.
bool ReadPlayfield(BinaryStream& s, std::uint32_t recordVersion, std::uint32_t& playfield, std::string& error);

struct CharacterListRecord {
  std::uint32_t version = 0;
  std::uint32_t characterId = 0;
  std::uint32_t playfield = 0;
  bool hasInfo = false;  // version 3 and later
  CharacterInfo_c info;
  // The older form (versions below 3).
  std::int32_t breed = 0;
  std::int32_t gender = 0;
  std::string name;  // up to the zero byte
};

struct CharacterList {
  std::uint32_t count = 0;
  std::vector<CharacterListRecord> records;  // the records read completely
  std::uint32_t expansionFlags = 0;
  bool complete = false;  // everything up to the expansion flags was read
  std::string error;      // "Invalid playfieldproxy version", or empty
  int streamError = 0;    // BinaryStream error when reading ran out of the block
};

CharacterList ReadCharacterList(BinaryStream& s);
