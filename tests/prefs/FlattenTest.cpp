// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefs/Message.h"
#include "prefs/Variant.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the byte layout of flattened messages and variants, and how damaged input is refused. The
// helpers build expected archives by hand: U32 appends little-endian words, Header and Field lay
// out the two kinds of block, and Join strings them together. Tests compare these bytes with what
// Flatten writes, feed them to Unflatten, or patch single words with SetU32 to make a buffer that
// contradicts itself. Refusal is checked the same way throughout: an error result, errno and an
// emptied target.
void U32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four existing bytes, so at + 4 must not pass the end of the buffer.
void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Builds the 28-byte archive header of seven words: total at offset 0, code at 4, four header
// words from 8 and the flags at 24. The total is taken as given, so a test can make it wrong.
Bytes Header(std::uint32_t total, std::int32_t code = 0) {
  Bytes b;
  U32(b, total);
  U32(b, static_cast<std::uint32_t>(code));
  U32(b, 0xFFFFFFFF);
  U32(b, 0xFFFFFFFF);
  U32(b, 0xFFFFFFFF);
  U32(b, 0);
  U32(b, 0);
  return b;
}
// A field block as Flatten writes it: link 0, allocated = length, then the header.
Bytes Field(const std::string& name, VariantType type, std::uint32_t itemSize, std::int32_t count,
            const Bytes& items) {
  Bytes b;
  // The fixed part is six words, one byte for the name length and three bytes of padding: 24 + 1 +
  // 3 = 28. The name follows without a NUL.
  const auto length = static_cast<std::uint32_t>(28 + name.size() + items.size());
  U32(b, 0);
  U32(b, length);
  U32(b, length);
  U32(b, itemSize);
  U32(b, static_cast<std::uint32_t>(count));
  U32(b, static_cast<std::uint32_t>(type));
  b.push_back(static_cast<std::uint8_t>(name.size()));
  b.insert(b.end(), 3, 0);
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), items.begin(), items.end());
  return b;
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MessageFlatten, EmptyArchiveIsTheHeaderAlone) {
  Message m;
  // With no fields the total is the header's own size.
  EXPECT_EQ(m.Flatten(), Header(28));
}

TEST(MessageFlatten, FieldsAreCopiedFrontFirstAndComeBackReversed) {
  Message m;
  m.code = -5;
  ASSERT_EQ(m.AddInt16("x", 0x0102), 0);
  ASSERT_EQ(m.AddBool("y", true), 0);
  const Bytes y = Field("y", VariantType::Bool, 1, 1, {1});
  const Bytes x = Field("x", VariantType::Int16, 2, 1, {0x02, 0x01});
  // Block y takes 28 + 1 + 1 = 30 bytes and x takes 28 + 1 + 2 = 31, so the total is 89. The field
  // added last is written first.
  const Bytes expected = Join(Join(Header(28 + 30 + 31, -5), y), x);
  EXPECT_EQ(m.Flatten(), expected);

  Message back;
  ASSERT_EQ(back.Unflatten(expected.data(), expected.size()), 0);
  EXPECT_EQ(back.code, -5);
  ASSERT_EQ(back.CountFields(), 2);
  // Unflatten puts each block it reads in front of the earlier ones, so y, read first, ends up
  // behind x.
  EXPECT_EQ(back.FieldNameAt(0), "x");
  EXPECT_EQ(back.FieldNameAt(1), "y");
  EXPECT_EQ(back.FlattenedSize(), expected.size());
}

TEST(MessageFlatten, CountedItemsAndHeaderWords) {
  Message m;
  ASSERT_EQ(m.AddString("s", "ab"), 0);
  ASSERT_EQ(m.AddString("s", ""), 0);
  Bytes items;
  U32(items, 3);
  items.insert(items.end(), {'a', 'b', 0});
  U32(items, 1);
  items.push_back(0);
  // The items take 4 + 3 and 4 + 1 = 12 bytes, as each string carries a count that includes its
  // NUL. Item size 0 goes with items of varying length.
  const Bytes expected = Join(Header(28 + 28 + 1 + 12), Field("s", VariantType::String, 0, 2, items));
  EXPECT_EQ(m.Flatten(), expected);

  // Header words are carried through; flag bit 16 is cleared on the way.
  Bytes odd = expected;
  SetU32(odd, 8, 1);
  SetU32(odd, 12, 2);
  SetU32(odd, 16, 3);
  SetU32(odd, 20, 4);
  // Sets bits 0 and 16; only bit 0 may survive, so byte 26, which holds bits 16 to 23, must be
  // written as 0.
  SetU32(odd, 24, 0x10001);
  Message back(odd.data(), odd.size());
  EXPECT_EQ(back.HeaderWord(0), 1);
  EXPECT_EQ(back.HeaderWord(3), 4);
  EXPECT_EQ(back.Flags(), 1u);
  Bytes again = back.Flatten();
  EXPECT_EQ(again[24], 1);
  EXPECT_EQ(again[26], 0);
}

TEST(MessageFlatten, BufferOneByteShortFails) {
  Message m;
  m.AddBool("FirstLaunch", true);
  // The full size is 28 for the header plus 28 + 11 + 1 for the field, 68 in all, so this buffer
  // has 67 bytes.
  Bytes buf(m.FlattenedSize() - 1);
  errno = 0;
  EXPECT_EQ(m.Flatten(buf.data(), buf.size()), -1);
  EXPECT_EQ(errno, E2BIG);
  // A buffer of exactly the needed size is enough.
  buf.resize(m.FlattenedSize());
  EXPECT_EQ(m.Flatten(buf.data(), buf.size()), 0);
}

TEST(MessageUnflatten, SizeMismatchIsReportedAndRefused) {
  Message m;
  m.AddBool("FirstLaunch", true);
  Bytes buf = m.Flatten();
  // Four stray bytes follow the only block and the total is raised to cover them, so the total
  // says 72 while the blocks end at 68.
  buf.insert(buf.end(), 4, 0);
  SetU32(buf, 0, static_cast<std::uint32_t>(buf.size()));
  Message target;
  // Gives the target old content, to show that a failed read empties it instead of leaving it as
  // it was.
  target.AddInt16("left over", 1);
  testing::internal::CaptureStdout();
  // Cleared so that the check below sees a value set by this call and not an earlier one.
  errno = 0;
  EXPECT_EQ(target.Unflatten(buf.data(), buf.size()), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(out, "Message::Unflatten() mismatch between size 72, and bytes read 68\n");
  EXPECT_EQ(target.CountFields(), 0);
  EXPECT_EQ(target.FlattenedSize(), 28u);
  testing::internal::CaptureStdout();
  std::string what;
  try {
    // The constructor has no return value to report failure with, so it throws for the same
    // buffer.
    Message thrown(buf.data(), buf.size());
  } catch (const std::invalid_argument& e) {
    what = e.what();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(what, "Invalid flatten buffer");
}

// Buffers that do not add up, each of which must be refused without looping or reading
// outside the buffer (the test binary is worth running under AddressSanitizer).
TEST(MessageUnflatten, HostileBuffersAreRefused) {
  // A block of 28 + 2 + 4 = 34 bytes; with the header the archive has 62. The cases below spoil
  // one part of it at a time.
  const Bytes good = Field("ab", VariantType::Int16, 2, 2, {1, 0, 2, 0});
  // Sets the total to the real size, so a refusal comes from the damaged block and not from a
  // wrong total.
  auto withTotal = [](Bytes body) {
    Bytes b = Join(Header(0), body);
    SetU32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
  };
  struct Case {
    const char* what;
    Bytes buf;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"shorter than the header", Bytes(27, 0)});
  {
    Bytes b = Header(28);
    SetU32(b, 0, 0);
    cases.push_back({"total below the header", b});
  }
  cases.push_back({"total past the buffer", Join(Header(1000), good)});
  cases.push_back({"total huge", Join(Header(0xFFFFFFFF), good)});
  {
    Bytes f = good;
    // A walk that moves on by this length would stay on the same block for ever.
    SetU32(f, 8, 0);
    cases.push_back({"block length 0", withTotal(f)});
  }
  {
    Bytes f = good;
    // One byte less than the fixed part of a block.
    SetU32(f, 8, 27);
    cases.push_back({"block length below its header", withTotal(f)});
  }
  {
    Bytes f = good;
    // Byte 24 holds the name length; 200 bytes cannot fit in a block of 34.
    f[24] = 200;
    cases.push_back({"name past the block", withTotal(f)});
  }
  {
    Bytes f = good;
    // The block claims 38 bytes where 34 are left.
    SetU32(f, 8, static_cast<std::uint32_t>(f.size()) + 4);
    cases.push_back({"block past the total", withTotal(f)});
  }
  {
    Bytes f = good;
    // Adding this to an offset in 32 bits would wrap round to a smaller position and look as if it
    // fitted.
    SetU32(f, 8, 0xFFFFFFFF);
    cases.push_back({"block length huge", withTotal(f)});
  }
  // Ten bytes are too few for another block's 28-byte fixed part.
  cases.push_back({"a few bytes after the last block", withTotal(Join(good, Bytes(10, 0)))});
  {
    Bytes f = good;
    SetU32(f, 16, 0x7FFFFFFF);
    cases.push_back({"item count huge", withTotal(f)});
  }
  {
    Bytes f = good;
    // Read as a signed count, this is -1.
    SetU32(f, 16, 0xFFFFFFFF);
    cases.push_back({"item count negative", withTotal(f)});
  }
  {
    Bytes f = good;
    // Two items of this size make 2^32 bytes, which is 0 in 32-bit arithmetic, so a wrapped
    // product would pass a size check.
    SetU32(f, 12, 0x80000000);
    cases.push_back({"item size huge", withTotal(f)});
  }
  {
    Bytes items;
    // The item claims 50 bytes but two follow.
    U32(items, 50);
    items.insert(items.end(), {'a', 0});
    cases.push_back({"counted item past the block", withTotal(Field("s", VariantType::String, 0, 1, items))});
  }
  {
    Bytes items;
    // The bytes hold one complete item of 4 + 2 bytes, while the field claims three.
    U32(items, 2);
    items.insert(items.end(), {'a', 0});
    cases.push_back({"more counted items than bytes", withTotal(Field("s", VariantType::String, 0, 3, items))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Message m;
    // A field from before the call must be gone after the refusal.
    m.AddBool("before", true);
    testing::internal::CaptureStdout();
    errno = 0;
    EXPECT_EQ(m.Unflatten(c.buf.data(), c.buf.size()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(m.CountFields(), 0);
    EXPECT_EQ(m.FlattenedSize(), 28u);
  }
  // The well-formed base is accepted.
  Message ok;
  const Bytes b = withTotal(good);
  ASSERT_EQ(ok.Unflatten(b.data(), b.size()), 0);
  EXPECT_EQ(ok.FindField("ab", VariantType::Int16)->Count(), 2);
}

TEST(MessageUnflatten, RandomDamageNeverBreaksLookups) {
  Message m;
  m.code = 3;
  m.AddBool("FirstLaunch", true);
  m.AddInt16("NumAccounts", 2);
  m.AddString("Account0", "alice");
  m.AddString("Account0", "bob");
  Message inner;
  inner.AddInt16("x", 1);
  m.AddMessage("nested", inner);
  const Bytes good = m.Flatten();
  // The fixed seed gives the same damage in each run, so a failure can be repeated.
  std::mt19937 rng(20261218);
  int accepted = 0;
  testing::internal::CaptureStdout();
  for (int round = 0; round < 20000; ++round) {
    Bytes b = good;
    // One to four writes per round; two may hit the same byte or write the value already there.
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int h = 0; h < hits; ++h) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    // About one round in eight also cuts the buffer, possibly down to nothing.
    if (rng() % 8 == 0) b.resize(rng() % b.size());
    Message out;
    if (out.Unflatten(b.data(), b.size()) != 0) {
      EXPECT_EQ(out.CountFields(), 0);
      continue;
    }
    ++accepted;
    // Everything an accepted archive offers must be readable within its blocks.
    for (int i = 0; i < out.CountFields(); ++i) {
      const MessageField* f = out.FieldAt(i);
      for (std::int32_t k = 0; k < f->Count(); ++k) {
        const void* p;
        std::uint32_t n;
        ASSERT_EQ(out.FindData(f, k, &p, &n), 0);
        const auto* bp = static_cast<const std::uint8_t*>(p);
        // The item must lie within the field's own block, from its first byte to one past its
        // last.
        ASSERT_GE(bp, f->Block().data());
        ASSERT_LE(bp + n, f->Block().data() + f->Block().size());
      }
    }
    EXPECT_EQ(out.Flatten().size(), out.FlattenedSize());
  }
  testing::internal::GetCapturedStdout();
  // If no damaged buffer were accepted, the lookup checks above would never have run.
  EXPECT_GT(accepted, 0);
}

TEST(VariantFlatten, ByteForms) {
  struct Case {
    const char* what;
    Variant v;
    Bytes bytes;
  };
  Variant i16;
  // An Int16 takes a four-byte slot and is sign-extended, so -2 becomes FE FF FF FF.
  i16.SetInt16(-2);
  Variant i64;
  i64.SetInt64(0x0102030405060708LL);
  Variant dbl;
  dbl.SetDouble(1.0);
  Variant flt;
  flt.SetFloat(1.0f);
  Variant ir;
  ir.SetIRect({1, -1, 2, 3});
  Variant v3;
  v3.SetVector3({0, 0, 1.0f});
  Variant blob;
  blob.SetBlob("\x07\x08", 2);
  Variant inner;
  // A nested variant is stored as a byte count and then its own flattened form: 5 bytes for a
  // Bool, its type code plus one byte.
  inner.SetVariant(Variant(true));
  Message empty;
  // Each form starts with a four-byte type code, which for Void is all there is. String, Blob,
  // Variant and Archive follow it with a byte count; the string's count includes the NUL, so "ab"
  // has 3.
  const std::vector<Case> cases = {
      {"Void", Variant(), {0, 0, 0, 0}},
      {"String ab", Variant("ab"), {9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}},
      {"empty String", Variant(""), {9, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"Bool", Variant(true), {6, 0, 0, 0, 1}},
      {"Int32", Variant(std::int32_t{0x01020304}), {4, 0, 0, 0, 4, 3, 2, 1}},
      {"Int16 -2", i16, {3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"Int64", i64, {5, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"Double 1", dbl, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"Float 1", flt, {7, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"IRect", ir, {10, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0}},
      {"Vector3", v3, {21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"Blob", blob, {19, 0, 0, 0, 2, 0, 0, 0, 7, 8}},
      {"Variant of Bool", inner, {18, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 1}},
      {"Archive", Variant::FromMessage(empty), Join(Bytes{12, 0, 0, 0, 28, 0, 0, 0}, Header(28))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.v.FlattenedSize(), c.bytes.size());
    Bytes buf(c.bytes.size());
    // On success a variant returns the bytes written, whereas Message::Flatten returns 0.
    EXPECT_EQ(c.v.Flatten(buf.data(), buf.size()), static_cast<int>(buf.size()));
    EXPECT_EQ(buf, c.bytes);
    Variant back;
    ASSERT_EQ(back.Unflatten(buf.data(), buf.size()), 0);
    EXPECT_EQ(back.Type(), c.v.Type());
    // Archives and nested variants are compared by their stored bytes, the others by value.
    if (c.v.Type() == VariantType::Archive || c.v.Type() == VariantType::Variant)
      EXPECT_EQ(back.Block(), c.v.Block());
    else
      EXPECT_TRUE(back == c.v);
    if (!buf.empty()) {
      errno = 0;
      // A short buffer sets EINVAL here, while the same failure in Message::Flatten sets E2BIG.
      EXPECT_EQ(c.v.Flatten(buf.data(), buf.size() - 1), -1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

TEST(VariantUnflatten, ShortOrUnknownBuffersGiveVoid) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Most rows stop short of what their type or count asks for. The huge blob count, 0xFFFFFFFC,
  // plus the 8 bytes before the data would wrap to 4 in 32 bits and seem to fit. The last four
  // rows have type codes that must be refused whatever follows.
  const Case cases[] = {
      {"no type code", {4, 0, 0}},
      {"Int32 without its slot", {4, 0, 0, 0, 1, 2, 3}},
      {"Int64 short", {5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"Bool without its byte", {6, 0, 0, 0}},
      {"String without count", {9, 0, 0, 0, 1, 0}},
      {"String count past the end", {9, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 0}},
      {"String count huge", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"IRect short", {10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"Archive count past the end", {12, 0, 0, 0, 40, 0, 0, 0, 1, 2, 3}},
      {"Blob count huge", {19, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}},
      {"reserved 13", {13, 0, 0, 0, 0, 0, 0, 0}},
      {"reserved 15", {15, 0, 0, 0}},
      {"code 22", {22, 0, 0, 0, 0, 0, 0, 0}},
      {"code huge", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with a value, so that ending as Void shows the failed read cleared it.
    Variant v(std::int32_t{5});
    errno = 0;
    EXPECT_EQ(v.Unflatten(c.bytes.data(), c.bytes.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(v.Type(), VariantType::Void);
  }
  // A String whose count holds no NUL keeps the counted bytes.
  const Bytes noNul = {9, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
  Variant v;
  ASSERT_EQ(v.Unflatten(noNul.data(), noNul.size()), 0);
  // The last counted byte is kept because it is not a NUL to be dropped.
  EXPECT_EQ(v.AsString(), "hi");
}

TEST(VariantArchive, DamagedBlockThrowsOnToMessage) {
  Message m;
  m.AddBool("FirstLaunch", true);
  Bytes flat = Join(Bytes{12, 0, 0, 0}, {});
  Bytes body = m.Flatten();
  // The inner total says 76 while the body has 68 bytes; the outer count written next is the true
  // 68.
  SetU32(body, 0, static_cast<std::uint32_t>(body.size() + 8));  // claims more than it holds
  U32(flat, static_cast<std::uint32_t>(body.size()));
  flat.insert(flat.end(), body.begin(), body.end());
  Variant v;
  // Reading the variant succeeds because the outer count fits; the contradiction inside comes to
  // light when ToMessage parses the block.
  ASSERT_EQ(v.Unflatten(flat.data(), flat.size()), 0);
  ASSERT_EQ(v.Type(), VariantType::Archive);
  testing::internal::CaptureStdout();
  EXPECT_THROW(v.ToMessage(), std::invalid_argument);
  testing::internal::GetCapturedStdout();
}

}  // namespace
