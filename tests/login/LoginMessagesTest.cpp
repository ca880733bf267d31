// SPDX-License-Identifier: MIT
// Requests byte for byte, the stream reader and the character readers on crafted bodies.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LoginTestSupport.h"
#include "login/BinaryStream.h"
#include "login/CharacterInfo_c.h"
#include "login/LoginReplies.h"
#include "login/MessageHeader.h"

using logintest::Bytes;
using logintest::Hex;

namespace {

// Checks the login message code against bytes written out by hand. Requests are built into g_buf,
// which the request tests share, so a test inspects one message before it builds the next. The
// reading tests go the other way: Body assembles a payload, Block pads it to a full message body,
// and a BinaryStream over that block feeds the character readers. A known value placed after a
// record shows that the reader stopped exactly at its end.
std::uint8_t g_buf[kMessageBufferSize];

TEST(LoginRequests, PatchCheckForTesterIsEightyFourBytes) {
  std::size_t n = BuildPatchCheck(g_buf, 1, "tester", "15.5.1.3");
  ASSERT_EQ(n, 84u);
  // Twenty header bytes come first: the sequence, low byte first, then big-endian fields, with
  // 0054 = 84 as the length and 22 hex = 34 as the type. The body is a 4-byte 1, a 40-byte account
  // field (6 + 34 zeros) and a 20-byte version field (8 + 12 zeros), so 20 + 4 + 40 + 20 = 84.
  std::string expected = "0100" "0001" "0001" "0054" "00000000" "00000001" "00000022"
                         "00000001" + Hex(reinterpret_cast<const std::uint8_t*>("tester"), 6) +
                         std::string(34 * 2, '0') + Hex(reinterpret_cast<const std::uint8_t*>("15.5.1.3"), 8) +
                         std::string(12 * 2, '0');
  EXPECT_EQ(Hex(g_buf, n), expected);
}

// The length field holds the exact size, while the returned count to send is rounded up to a
// multiple of four. Each header is read back before the next build overwrites g_buf.
TEST(LoginRequests, SizesAndLengthFields) {
  struct Row {
    const char* what;
    std::size_t sent;
    std::uint16_t length;
    std::uint32_t type;
  };
  std::vector<Row> rows;
  std::size_t n = BuildLoginInfo(g_buf, 1, "tester", std::string(300, 'k'));
  rows.push_back({"login, 300-character key", n, MessageHeader::Read(g_buf).length, MessageHeader::Read(g_buf).type});
  n = BuildDeleteCharacter(g_buf, 1, 1234);
  rows.push_back({"deletion", n, MessageHeader::Read(g_buf).length, MessageHeader::Read(g_buf).type});
  // 1234 is 4d2 hex; the id follows the 20-byte header, most significant byte first.
  EXPECT_EQ(Hex(g_buf + 20, 4), "000004d2");
  n = BuildLoginCharacter(g_buf, 1, 7, "");
  rows.push_back({"character login, no data source", n, MessageHeader::Read(g_buf).length,
                  MessageHeader::Read(g_buf).type});
  n = BuildLoginCharacter(g_buf, 1, 7, "dsn");
  rows.push_back({"character login, 3-byte data source", n, MessageHeader::Read(g_buf).length,
                  MessageHeader::Read(g_buf).type});

  // Matched to rows by index, so both must stay in the same order; the labels come from rows.
  // Login: 64 bytes before the key + 300 + a zero byte = 365, sent as 368. Character login: 20 + 4
  // for the id + 2 for the source length = 26, sent as 28; three source bytes make 29, sent as 32.
  const Row want[] = {{"", 368, 365, 37}, {"", 24, 24, 20}, {"", 28, 26, 22}, {"", 32, 29, 22}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(rows[i].sent, want[i].sent);
    EXPECT_EQ(rows[i].length, want[i].length);
    EXPECT_EQ(rows[i].type, want[i].type);
  }
}

TEST(LoginRequests, LoginBodyCarriesAccountKeyLengthAndKey) {
  std::size_t n = BuildLoginInfo(g_buf, 3, "abc", "12-34");
  ASSERT_EQ(n, 72u);  // 65 + 5 = 70, sent as 72
  EXPECT_EQ(Hex(g_buf + 20, 3), Hex(reinterpret_cast<const std::uint8_t*>("abc"), 3));
  // The rest of the 40-byte account field, 40 - 3 = 37 bytes, must be zero even if an earlier
  // build left other data in g_buf.
  EXPECT_EQ(Hex(g_buf + 23, 37), std::string(74, '0'));
  // The key length counts the terminating zero: five characters give 6, and the zero itself is at
  // 64 + 5 = 69.
  EXPECT_EQ(Hex(g_buf + 60, 4), "00000006");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf + 64), 5), "12-34");
  EXPECT_EQ(g_buf[69], 0);
}

TEST(LoginRequests, CharacterLoginCarriesIdAndDataSource) {
  std::size_t n = BuildLoginCharacter(g_buf, 1, 0x01020304, "dsn");
  ASSERT_EQ(n, 32u);
  // Four id bytes, then a two-byte length of 3, then the text. Unlike the key length in the login
  // request, this one counts no terminator.
  EXPECT_EQ(Hex(g_buf + 20, 9), "010203040003" + Hex(reinterpret_cast<const std::uint8_t*>("dsn"), 3));
}

TEST(LoginRequests, RequestsThatDoNotFitTheBufferAreRefused) {
  // 64 + 2004 + 1 = 2069 bytes, one more than the 20-byte header and 2048-byte body can hold; 2003
  // characters make exactly 2068. A refused request returns 0.
  EXPECT_EQ(BuildLoginInfo(g_buf, 1, "a", std::string(2004, 'k')), 0u);
  EXPECT_GT(BuildLoginInfo(g_buf, 1, "a", std::string(2003, 'k')), 0u);
  // 26 + 60000 = 60026 would still fit a 16-bit length field, so the refusal has to come from the
  // buffer's size.
  EXPECT_EQ(BuildLoginCharacter(g_buf, 1, 1, std::string(60000, 'd')), 0u);
}

// The account field here starts at 24, after the header and a 4-byte value. Of 45 characters 40
// are kept, and the version must still begin at 64, so a reader of this field has to stop at its
// width and not look for a zero.
TEST(LoginRequests, LongAccountFillsItsFieldWithoutATerminator) {
  BuildPatchCheck(g_buf, 1, std::string(45, 'a'), "1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf + 24), 40), std::string(40, 'a'));
  EXPECT_EQ(g_buf[64], '1');
}

TEST(LoginSequence, FirstIsOneThe256thIsByteSwappedAndAfterFFFFComesOne) {
  std::uint16_t counter = 0;
  BuildDeleteCharacter(g_buf, NextSequence(counter), 1);
  EXPECT_EQ(Hex(g_buf, 2), "0100");
  // The first call gave 1 and these 254 calls use up 2 to 255, so the next number is 256 = 0100
  // hex, stored low byte first as 00 01.
  for (int i = 2; i < 256; ++i) NextSequence(counter);
  BuildDeleteCharacter(g_buf, NextSequence(counter), 1);
  EXPECT_EQ(Hex(g_buf, 2), "0001");

  // Starting just below the top shows the wrap: FFFF is still handed out, then 0 is skipped and 1
  // follows.
  counter = 0xFFFE;
  EXPECT_EQ(NextSequence(counter), 0xFFFF);
  EXPECT_EQ(NextSequence(counter), 1);
}

TEST(LoginHeader, ReadIsTheInverseOfWrite) {
  MessageHeader h;
  h.sequence = 0x1234;
  h.messageClass = 1;
  h.length = 0x0456;
  h.type = 78;
  h.Write(g_buf);
  // The sequence is the one field stored low byte first: 1234 becomes 34 12, while the length 0456
  // stays 04 56. The type is 78 = 4e hex; its leading zero byte ends the first literal.
  EXPECT_EQ(Hex(g_buf, 20), "3412000100010456000000000000000100" "00004e");
  MessageHeader r = MessageHeader::Read(g_buf);
  EXPECT_EQ(r.sequence, 0x1234);
  EXPECT_EQ(r.length, 0x0456);
  EXPECT_EQ(r.type, 78u);
}

// --- BinaryStream --------------------------------------------------------------------------

TEST(BinaryStreamTest, ErrorCodes) {
  std::uint8_t block[kMessageBodySize] = {};
  block[0] = 0x12;
  block[3] = 0x78;
  BinaryStream s(block, sizeof block);
  EXPECT_EQ(s.ReadUInt32(), 0x12000078u);
  // Four bytes are read already, so skipping 2040 leaves the position at 2044 with exactly one
  // 32-bit value left. That read must succeed without an error.
  EXPECT_TRUE(s.Skip(kMessageBodySize - 8));
  EXPECT_EQ(s.ReadUInt32(), 0u);
  EXPECT_EQ(s.Error(), 0);
  // A failed read returns 0, the same as the valid read before it, so callers have to look at
  // Error() to tell them apart. ReadByte can signal failure by -1, which is outside the range of a
  // byte.
  EXPECT_EQ(s.ReadUInt32(), 0u);  // past the 2048-byte block
  EXPECT_EQ(s.Error(), BinaryStream::kReadPastEnd);
  EXPECT_EQ(s.ReadByte(), -1);

  BinaryStream none(static_cast<void*>(nullptr), 10);
  EXPECT_EQ(none.Error(), BinaryStream::kNoBlock);

  std::uint8_t small[6];
  BinaryStream w(small, sizeof small);
  EXPECT_TRUE(w.WriteUInt32(0xA1B2C3D4));
  EXPECT_TRUE(w.WriteUInt16(0x0102));
  EXPECT_EQ(w.Size(), 6u);
  // The 4-byte and 2-byte writes have filled all six bytes. The refused write must leave them
  // untouched, which the dump below confirms.
  EXPECT_FALSE(w.WriteUInt16(1));
  EXPECT_EQ(w.Error(), BinaryStream::kWritePastEnd);
  EXPECT_EQ(Hex(small, 6), "a1b2c3d40102");

  BinaryStream skip(small, sizeof small);
  EXPECT_FALSE(skip.Skip(7));
  EXPECT_EQ(skip.Error(), BinaryStream::kReadPastEnd);
}

// --- CharacterInfo_c -------------------------------------------------------------------------

// Bodies are built by hand here, so the readers are checked against the wire form, not
// against a writer of our own.
struct Body {
  std::vector<std::uint8_t> b;
  // Appends the most significant byte first, as the shifts run 24, 16, 8, 0. Like the other
  // appenders it returns the same Body, so calls can be chained in wire order.
  Body& U32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    return *this;
  }
  Body& Byte(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Body& Raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A 32-bit length and then the bytes. No terminating zero is added or counted.
  Body& Text(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())).Raw(s); }
  // The body inside a zeroed 2048-byte block, as the message buffer holds it.
  std::vector<std::uint8_t> Block() const {
    std::vector<std::uint8_t> out(kMessageBodySize, 0);
    // A body longer than the block is cut off here without notice, so a test body has to stay
    // within kMessageBodySize.
    std::memcpy(out.data(), b.data(), std::min(b.size(), out.size()));
    return out;
  }
};

// The order is the wire order: version, character id, name, breed, gender, profession, level,
// area, a further number and the extra text. Versions above 3 add three reserved values. Moving a
// call breaks the tests that compare fields.
Body FullInfo(std::uint32_t v, const std::string& name, const std::string& area) {
  Body x;
  x.U32(v).U32(4242).Text(name).U32(4).U32(2).U32(7).U32(60).Text(area).U32(1).Text("xt");
  if (v > 3) x.U32(11).U32(12).U32(13);
  return x;
}

// The 300-character name is replaced by a placeholder, but its bytes must still be consumed;
// otherwise the area and the fields after it would be read from inside the name.
TEST(CharacterInfoTest, Version4WithOverLongNameKeepsTheRestReadable) {
  Body body = FullInfo(4, std::string(300, 'n'), "Northgate");
  body.U32(0xCAFEBABE);
  auto block = body.Block();
  BinaryStream s(block.data(), block.size());
  CharacterInfo_c c;
  ASSERT_TRUE(c.Read(s));
  EXPECT_EQ(c.m_strName, "ERROR-CHANGE-NAME");
  EXPECT_EQ(c.m_strArea, "Northgate");
  EXPECT_EQ(c.m_nCharacterId, 4242u);
  EXPECT_EQ(c.m_nBreed, 4);
  EXPECT_EQ(c.m_nProfession, 7);
  EXPECT_EQ(c.m_nLevel, 60);
  EXPECT_EQ(c.m_strExtraText, "xt");
  EXPECT_EQ(c.m_nReserved[2], 13);
  EXPECT_EQ(s.ReadUInt32(), 0xCAFEBABEu);
}

// Here the marker follows the extra text directly. A reader that expected reserved values in
// version 3 would swallow it, and m_nReserved would no longer be 0.
TEST(CharacterInfoTest, Version3HasNoReservedValues) {
  Body body = FullInfo(3, "Tom", std::string(255, 'a'));
  body.U32(0xCAFEBABE);
  auto block = body.Block();
  BinaryStream s(block.data(), block.size());
  CharacterInfo_c c;
  ASSERT_TRUE(c.Read(s));
  EXPECT_EQ(c.m_strName, "Tom");
  EXPECT_EQ(c.m_strArea, "ERROR-CHANGE-AREA");
  EXPECT_EQ(c.m_nReserved[0], 0);
  EXPECT_EQ(s.ReadUInt32(), 0xCAFEBABEu);
}

TEST(CharacterInfoTest, Version2IsBreedGenderAndA32ByteName) {
  Body body;  // 31 name bytes and no zero: the 32nd byte is not part of the name
  // The name is a fixed 32-byte field without a length prefix. All 32 bytes are consumed, though
  // 31 are kept, so the marker is found at offset 12 + 32 = 44.
  body.U32(2).U32(3).U32(2).Raw(std::string(31, 'q') + "Z").U32(0xCAFEBABE);
  auto block = body.Block();
  BinaryStream s(block.data(), block.size());
  CharacterInfo_c c;
  ASSERT_TRUE(c.Read(s));
  EXPECT_EQ(c.m_strName, std::string(31, 'q'));
  EXPECT_EQ(c.m_nBreed, 3);
  EXPECT_EQ(c.m_nGender, 2);
  EXPECT_EQ(c.m_strArea, "area unknown");
  EXPECT_EQ(s.ReadUInt32(), 0xCAFEBABEu);
}

TEST(CharacterInfoTest, ZeroLengthsKeepTheDefaultsAndAHugeExtraTextFails) {
  Body body;
  // The two zeros after the level are the area length and the number before the extra text; the
  // last value claims FFFFFFFF bytes of text. Read fails on it, yet the fields filled earlier keep
  // their values.
  body.U32(4).U32(1).U32(0).U32(1).U32(1).U32(1).U32(1).U32(0).U32(0).U32(0xFFFFFFFF);
  auto block = body.Block();
  BinaryStream s(block.data(), block.size());
  CharacterInfo_c c;
  EXPECT_FALSE(c.Read(s));
  EXPECT_EQ(c.m_strName, "name unknown");
  EXPECT_EQ(c.m_strArea, "area unknown");
  EXPECT_EQ(s.Error(), BinaryStream::kReadPastEnd);
}

// --- the character list --------------------------------------------------------------------

Body Proxy(std::uint8_t version, std::uint32_t playfield) {
  Body p;
  // One version byte and six 32-bit values, 25 bytes in all, with the playfield as the second of
  // the six.
  p.Byte(version).U32(0).U32(playfield).U32(0).U32(0).U32(0).U32(0);
  return p;
}

// Three records in three formats, then two closing values, the second being the expansion flags.
// In the oldest form the length 13 + 5 + 1 = 19 covers three numbers (12 bytes), "Arden" with its
// zero (6) and the trailing byte (1).
Body ThreeRecordList(std::uint8_t proxyVersion) {
  Body b;
  b.U32(3);
  // record version 2: the older form with a trailing byte to skip
  b.U32(2).U32(501).U32(1234).U32(0).U32(13 + 5 + 1).U32(0).U32(1).U32(2).Raw(std::string("Arden") + '\0').Byte(0xEE);
  // record version 3: plain playfield, full description
  b.U32(3).U32(502).U32(2000).U32(0);
  Body info = FullInfo(3, "Bryn", "Docks");
  // The description starts with its own version number, separate from the record's version.
  b.b.insert(b.b.end(), info.b.begin(), info.b.end());
  // record version 4: playfield proxy
  b.U32(4).U32(503);
  Body proxy = Proxy(proxyVersion, 3000);
  b.b.insert(b.b.end(), proxy.b.begin(), proxy.b.end());
  b.U32(0);
  info = FullInfo(4, "Cael", "Spire");
  b.b.insert(b.b.end(), info.b.begin(), info.b.end());
  b.U32(0).U32(0x55);
  return b;
}

TEST(CharacterListTest, RecordVersions2To4) {
  auto block = ThreeRecordList(0x61).Block();
  BinaryStream s(block.data(), block.size());
  CharacterList list = ReadCharacterList(s);
  ASSERT_TRUE(list.complete) << list.error << " " << list.streamError;
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[0].characterId, 501u);
  EXPECT_EQ(list.records[0].playfield, 1234u);
  // The oldest form has no CharacterInfo_c part, so name, breed and gender are in the record
  // itself and info is not to be used.
  EXPECT_FALSE(list.records[0].hasInfo);
  EXPECT_EQ(list.records[0].name, "Arden");
  EXPECT_EQ(list.records[0].breed, 1);
  EXPECT_EQ(list.records[0].gender, 2);
  EXPECT_EQ(list.records[1].playfield, 2000u);
  EXPECT_EQ(list.records[1].info.m_strName, "Bryn");
  EXPECT_EQ(list.records[2].playfield, 3000u);
  EXPECT_EQ(list.records[2].info.m_strArea, "Spire");
  EXPECT_EQ(list.expansionFlags, 0x55u);
}

TEST(CharacterListTest, WrongProxyVersionStopsTheList) {
  auto block = ThreeRecordList(0x62).Block();
  BinaryStream s(block.data(), block.size());
  CharacterList list = ReadCharacterList(s);
  EXPECT_FALSE(list.complete);
  EXPECT_EQ(list.error, "Invalid playfieldproxy version");
  // The proxy belongs to the third record, so the two before it are kept and the unfinished one is
  // not added.
  EXPECT_EQ(list.records.size(), 2u);
}

TEST(CharacterListTest, ReadingPastTheBlockKeepsTheRecordsRead) {
  // A count far beyond what the block holds: the records that fit are kept.
  // Older-form records of 34 bytes each.
  Body b;
  b.U32(1000);
  while (b.b.size() + 34 <= kMessageBodySize)
    b.U32(2).U32(9).U32(77).U32(0).U32(14).U32(0).U32(1).U32(2).Raw(std::string("A") + '\0');
  auto block = b.Block();
  BinaryStream s(block.data(), block.size());
  CharacterList list = ReadCharacterList(s);
  EXPECT_FALSE(list.complete);
  EXPECT_EQ(list.streamError, BinaryStream::kReadPastEnd);
  // (2048 - 4) / 34 = 60 whole records, ending at 4 + 60 * 34 = 2044. The four zero bytes left are
  // too few for a 61st, which must not appear in the list.
  EXPECT_EQ(list.records.size(), (kMessageBodySize - 4) / 34);
  EXPECT_EQ(list.records.back().name, "A");
}

TEST(CharacterListTest, CountZeroIsAnEmptyCompleteList) {
  Body b;
  // Count, one further value, then the flags: the closing values are read even when there are no
  // records.
  b.U32(0).U32(0).U32(3);
  auto block = b.Block();
  BinaryStream s(block.data(), block.size());
  CharacterList list = ReadCharacterList(s);
  EXPECT_TRUE(list.complete);
  EXPECT_TRUE(list.records.empty());
  EXPECT_EQ(list.expansionFlags, 3u);
}

// Each reply type against the body length it needs: one byte less is not whole.
TEST(ReplyBodies, WholeOnlyWithWhatTheTypeCarries) {
  Body list0;
  list0.U32(0).U32(0).U32(3);
  Body list1 = ThreeRecordList(0x61);
  Body badProxy = ThreeRecordList(0x62);
  Body active;
  active.U32(30);
  Body info = FullInfo(4, "Cael", "Spire");
  active.b.insert(active.b.end(), info.b.begin(), info.b.end());
  Body play;
  // 4 + 4 + 1 + 1 + 4 + 4 = 18 bytes. The port is stored high byte first: 1D 4C hex is 29 * 256 +
  // 76 = 7500.
  play.U32(12).U32(0x7F000001).Byte(0x1D).Byte(0x4C).U32(1).U32(2);
  const std::string challenge = "Ch4llenge";
  const struct {
    const char* what;
    std::uint32_t type;
    std::vector<std::uint8_t> body;
    // For error 13 a value of 4 leaves an empty body. The challenge loses its zero byte when cut
    // by one, and the 33-byte field without a zero falls to 32, so neither is complete any more.
    std::size_t shortBy;  // 0: the whole body is whole, else also check it this much shorter
  } rows[] = {
      {"play data", kMsgPlayData, play.b, 1},
      {"refusal sub-code", kMsgRefusal, Body().U32(5).b, 1},
      {"error 13 sub-code", kMsgError13, Body().U32(5).b, 4},
      {"empty character list", kMsgCharacterList, list0.b, 1},
      {"character list", kMsgCharacterList, list1.b, 1},
      {"list stopped by a bad proxy: its reader reports it", kMsgCharacterList, badProxy.b, 0},
      {"active character", kMsgCharacterActive, active.b, 1},
      {"challenge up to its zero byte", kMsgPatchAccepted, Body().Raw(challenge + '\0').b, 1},
      {"challenge field of 33 bytes", kMsgPatchAccepted, Body().Raw(std::string(33, 'c')).b, 1},
      {"patch refused carries nothing", kMsgPatchRefused, {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_TRUE(ReplyBodyIsWhole(r.type, r.body.data(), r.body.size()));
    // Runs just for rows with a nonzero shortBy; an empty body has nothing to cut off.
    if (r.shortBy) EXPECT_FALSE(ReplyBodyIsWhole(r.type, r.body.data(), r.body.size() - r.shortBy));
  }
  // The stream reads play.b in place at its true 18 bytes, without the zero padding of Block(), so
  // ReadPlayDataBody has to manage with exactly what the type carries.
  BinaryStream s(static_cast<const void*>(play.b.data()), play.b.size());
  const std::optional<PlayData> d = ReadPlayDataBody(s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->port, 7500);
  EXPECT_EQ(d->c2, 2u);
}

}  // namespace
