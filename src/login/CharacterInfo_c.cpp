// SPDX-License-Identifier: MIT
#include "login/CharacterInfo_c.h"

#include "login/BinaryStream.h"

namespace {

// A name or area: 0 keeps the default, 1..254 bytes are the text, anything longer is
// skipped and shown as the placeholder so the rest of the description stays readable.
void ReadShortText(BinaryStream& s, std::string& field, const char* placeholder) {
  std::uint32_t n = s.ReadUInt32();
  if (s.Error() || n == 0) return;
  if (n >= 255) {
    s.Skip(n);
    field = placeholder;
    return;
  }
  std::string text(n, '\0');
  if (s.Read(text.data(), n)) field = text;
}

}  // namespace

bool CharacterInfo_c::Read(BinaryStream& s) {
  std::uint32_t version = s.ReadUInt32();
  if (version == 2) {
    m_nBreed = s.ReadInt32();
    m_nGender = s.ReadInt32();
    char name[32];
    if (s.Read(name, sizeof name)) {
      std::size_t n = 0;
      while (n < 31 && name[n]) ++n;
      m_strName.assign(name, n);
    }
    return s.Error() == 0;
  }
  m_nCharacterId = s.ReadUInt32();
  ReadShortText(s, m_strName, "ERROR-CHANGE-NAME");
  m_nBreed = s.ReadInt32();
  m_nGender = s.ReadInt32();
  m_nProfession = s.ReadInt32();
  m_nLevel = s.ReadInt32();
  ReadShortText(s, m_strArea, "ERROR-CHANGE-AREA");
  m_nExtraFlag = s.ReadInt32();
  std::uint32_t extra = s.ReadUInt32();
  // A length beyond the block fails the read; nothing is allocated for it.
  if (!s.Error() && extra <= s.Remaining()) {
    std::string text(extra, '\0');
    s.Read(text.data(), extra);
    m_strExtraText.assign(text.c_str());
  } else if (!s.Error()) {
    s.Skip(extra);
  }
  if (version > 3) {
    for (std::int32_t& r : m_nReserved) r = s.ReadInt32();
  }
  return s.Error() == 0;
}

bool ReadPlayfield(BinaryStream& s, std::uint32_t recordVersion, std::uint32_t& playfield, std::string& error) {
  if (recordVersion < 4) {
    playfield = s.ReadUInt32();
    return s.Error() == 0;
  }
  int proxyVersion = s.ReadByte();
  if (proxyVersion < 0) return false;
  if (proxyVersion != 0x61) {
    error = "Invalid playfieldproxy version";
    return false;
  }
  std::uint32_t values[6];
  for (std::uint32_t& v : values) v = s.ReadUInt32();
  playfield = values[1];
  return s.Error() == 0;
}

CharacterList ReadCharacterList(BinaryStream& s) {
  CharacterList list;
  list.count = s.ReadUInt32();
  for (std::uint32_t i = 0; i < list.count && !s.Error(); ++i) {
    CharacterListRecord r;
    r.version = s.ReadUInt32();
    r.characterId = s.ReadUInt32();
    if (!ReadPlayfield(s, r.version, r.playfield, list.error)) break;
    if (r.version >= 2) s.ReadUInt32();
    if (r.version >= 3) {
      r.hasInfo = true;
      r.info.Read(s);
    } else {
      std::uint32_t rest = s.ReadUInt32();
      s.ReadUInt32();
      r.breed = s.ReadInt32();
      r.gender = s.ReadInt32();
      std::size_t nameLength = 0;
      for (int c = s.ReadByte(); c > 0; c = s.ReadByte()) {
        r.name.push_back(static_cast<char>(c));
        ++nameLength;
      }
      // The rest of the record after the name; a length too small for what was read
      // means the record is damaged, and reading stops there.
      if (!s.Error()) {
        if (rest < 13 + nameLength)
          s.Skip(s.Remaining() + 1);  // sets the read-past-end error
        else
          s.Skip(rest - 13 - nameLength);
      }
    }
    if (s.Error()) break;
    list.records.push_back(std::move(r));
  }
  if (!s.Error() && list.error.empty()) {
    s.ReadUInt32();
    list.expansionFlags = s.ReadUInt32();
    list.complete = s.Error() == 0;
  }
  list.streamError = s.Error();
  return list;
}
