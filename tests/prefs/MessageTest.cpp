// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefs/FlatBytes.h"
#include "prefs/Message.h"
#include "prefs/Variant.h"

using prefstest::Bytes;
using prefstest::Field;
using prefstest::Header;
using prefstest::Join;
using prefstest::SetU32;
using prefstest::U32;

namespace {

// Tests how a Message keeps named, typed fields in a list, and how that list turns into one flat
// little-endian buffer and back. The first tests build messages through the Add calls and check
// order, sizes and lookups; the later ones compare Flatten with bytes laid out by hand, then feed
// Unflatten correct, damaged and random buffers. A field added under a new name goes to the front,
// and reading a buffer reverses the list, so many expectations depend on order. A refused
// Unflatten returns -1 and leaves its target empty.
std::string Names(const Message& m) {
  std::string s;
  for (int i = 0; i < m.CountFields(); ++i) s += (i ? "," : "") + m.FieldNameAt(i);
  return s;
}

TEST(Message, FlattenedSizeFollowsEveryChange) {
  Message m;
  EXPECT_EQ(m.FlattenedSize(), 28u);
  ASSERT_EQ(m.AddBool("FirstLaunch", true), 0);
  EXPECT_EQ(m.FlattenedSize(), 68u);  // 28 header + 28 field header + 11 name + 1 item
  // A second value of the same name and type joins the existing field, so the cost is its one byte
  // of data and no new header or name.
  ASSERT_EQ(m.AddBool("FirstLaunch", false), 0);
  EXPECT_EQ(m.FlattenedSize(), 69u);
  ASSERT_EQ(m.AddString("SelectedDimension", "Rubi-Ka"), 0);
  // New block: 28 of field header, 17 letters of name, a 4-byte length and the 7 letters of
  // Rubi-Ka with their NUL, which takes 69 to 126.
  EXPECT_EQ(m.FlattenedSize(), 69u + 28 + 17 + 4 + 8);
  ASSERT_EQ(m.AddString("SelectedDimension", ""), 0);
  EXPECT_EQ(m.FlattenedSize(), 69u + 28 + 17 + 4 + 8 + 4 + 1);
  EXPECT_EQ(m.Flatten().size(), m.FlattenedSize());
  ASSERT_EQ(m.RemoveName("FirstLaunch"), 0);
  // Removing the field gives back its whole block, 28 + 11 + 2 = 41 bytes, so 131 drops to 90.
  EXPECT_EQ(m.FlattenedSize(), 28u + 28 + 17 + 4 + 8 + 4 + 1);
  m.MakeEmpty();
  EXPECT_EQ(m.FlattenedSize(), 28u);
  EXPECT_EQ(m.CountFields(), 0);
}

TEST(Message, AppendingMakesItemsAndMovesTheFieldToTheFront) {
  Message m;
  ASSERT_EQ(m.AddInt16("DisplayXPos", 10), 0);
  ASSERT_EQ(m.AddBool("PlayIntro", true), 0);
  EXPECT_EQ(Names(m), "PlayIntro,DisplayXPos");
  ASSERT_EQ(m.AddInt16("DisplayXPos", 20), 0);
  // Appending a second item moves the field to the front; the items inside keep the order they
  // were added in, 10 then 20.
  EXPECT_EQ(Names(m), "DisplayXPos,PlayIntro");
  const MessageField* f = m.FindField("DisplayXPos", VariantType::Int16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Count(), 2);
  EXPECT_EQ(f->ItemSize(), 2u);
  std::int16_t v = 0;
  ASSERT_EQ(m.FindInt16("DisplayXPos", &v), 0);
  EXPECT_EQ(v, 10);
  const void* p;
  std::uint32_t n;
  ASSERT_EQ(m.FindData(f, 1, &p, &n), 0);
  EXPECT_EQ(n, 2u);
  std::memcpy(&v, p, 2);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(m.FindData(f, 2, &p, &n), -1);
  EXPECT_EQ(m.FindData(f, -1, &p, &n), -1);
}

TEST(Message, FixedItemOfAnotherSizeIsRefused) {
  Message m;
  ASSERT_EQ(m.AddInt16("x", 1), 0);
  const std::uint32_t before = m.FlattenedSize();
  const std::int32_t four = 4;
  EXPECT_EQ(m.AddData("x", VariantType::Int16, &four, 4, true), -1);
  EXPECT_EQ(m.FlattenedSize(), before);
  EXPECT_EQ(m.FindField("x", VariantType::Int16)->Count(), 1);
  // A counted field takes items of any length, whatever fixedSize says.
  ASSERT_EQ(m.AddString("s", "a"), 0);
  EXPECT_EQ(m.AddData("s", VariantType::String, "hello", 6, true), 0);
  const MessageField* s = m.FindField("s", VariantType::String);
  EXPECT_EQ(s->ItemSize(), 0u);
  EXPECT_EQ(s->Count(), 2);
}

TEST(Message, SameNameWithTwoTypesIsTwoFields) {
  Message m;
  ASSERT_EQ(m.AddInt16("Key", 5), 0);
  ASSERT_EQ(m.AddString("Key", "five"), 0);
  EXPECT_EQ(m.CountFields(), 2);
  VariantType t;
  // A lookup by name alone takes the field nearest the front, here the String added last; Void as
  // the type means any type.
  ASSERT_EQ(m.GetInfo("Key", &t), 0);
  EXPECT_EQ(t, VariantType::String);
  EXPECT_NE(m.FindField("Key", VariantType::Int16), nullptr);
  EXPECT_EQ(m.FindField("Key", VariantType::Void)->Type(), VariantType::String);
  EXPECT_EQ(m.FindField("key", VariantType::Void), nullptr);  // names are case-sensitive
  // RemoveName drops one field per call, the front one, so the Int16 field under the same name
  // comes back into view and a second call is needed to clear it.
  ASSERT_EQ(m.RemoveName("Key"), 0);
  ASSERT_EQ(m.GetInfo("Key", &t), 0);
  EXPECT_EQ(t, VariantType::Int16);
  ASSERT_EQ(m.RemoveName("Key"), 0);
  errno = 0;
  EXPECT_EQ(m.RemoveName("Key"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(m.GetInfo("Key", &t), -1);
}

TEST(Message, LookupsOfMissingThings) {
  Message m;
  ASSERT_EQ(m.AddBool("b", true), 0);
  std::int16_t v;
  const void* p;
  std::uint32_t n;
  EXPECT_EQ(m.FindInt16("b", &v), -1);  // wrong type
  EXPECT_EQ(m.FindInt16("none", &v), -1);
  EXPECT_EQ(m.FindData("none", VariantType::Void, &p, &n), -1);
  EXPECT_EQ(m.FieldNameAt(1), "");
  EXPECT_EQ(m.FieldNameAt(-1), "");
  EXPECT_EQ(m.FieldAt(1), nullptr);
  EXPECT_EQ(m.AddData(std::string(256, 'n'), VariantType::Bool, "\1", 1), -1);
  EXPECT_EQ(m.AddData(std::string(255, 'n'), VariantType::Bool, "\1", 1), 0);
}

TEST(Message, StringsAreCountedItemsWithTheirNul) {
  Message m;
  ASSERT_EQ(m.AddString("SelectedDimension", "Atlantean"), 0);
  const void* p;
  std::uint32_t n;
  ASSERT_EQ(m.FindData("SelectedDimension", VariantType::String, &p, &n), 0);
  // The size counts the terminating NUL, 9 letters + 1, but not the 4-byte length stored before
  // the text; the pointer can therefore be read as a C string.
  EXPECT_EQ(n, 10u);
  EXPECT_STREQ(static_cast<const char*>(p), "Atlantean");
  std::string text;
  ASSERT_EQ(m.FindString("SelectedDimension", &text), 0);
  EXPECT_EQ(text, "Atlantean");
  EXPECT_EQ(m.FindString("Other", &text), -1);
  bool b = true;
  EXPECT_EQ(m.FindBool("SelectedDimension", &b), -1);
  m.AddBool("FirstLaunch", false);
  ASSERT_EQ(m.FindBool("FirstLaunch", &b), 0);
  EXPECT_FALSE(b);
}

TEST(Message, CopyReversesTheFieldsAndClearsTheFlags) {
  Message m;
  m.code = 77;
  m.AddInt16("a", 1);
  m.AddInt16("b", 2);
  m.AddInt16("c", 3);
  ASSERT_EQ(Names(m), "c,b,a");
  Message copy(m);
  // Adding a, b, c put each one in front and gave c, b, a; copying turns the list round again, so
  // code that copies a message must not count on field order.
  EXPECT_EQ(Names(copy), "a,b,c");
  EXPECT_EQ(copy.code, 77);
  EXPECT_EQ(copy.Flags(), 0u);
  EXPECT_EQ(copy.FlattenedSize(), m.FlattenedSize());
  EXPECT_EQ(copy.HeaderWord(0), -1);
  // The copy owns its fields.
  m.MakeEmpty();
  std::int16_t v;
  EXPECT_EQ(copy.FindInt16("b", &v), 0);
  EXPECT_EQ(v, 2);
}

TEST(Message, ShapeReadersConvertBetweenFloatAndIntegerForms) {
  Message m;
  // The fractions show which way floats become integers: 1.9 gives 1 and -1.9 gives -1, cut toward
  // zero where rounding down would give -2.
  const VRect r{1.9f, -1.9f, 3, 4};
  const VIRect ir{1, 2, 3, 4};
  const VVector3 v3{1, 2, 3};
  m.AddData("r", VariantType::Rect, &r, 16);
  m.AddData("ir", VariantType::IRect, &ir, 16);
  m.AddData("v", VariantType::Vector3, &v3, 12);
  const MessageField* fr = m.FindField("r", VariantType::Rect);
  const MessageField* fir = m.FindField("ir", VariantType::IRect);
  const MessageField* fv = m.FindField("v", VariantType::Vector3);
  VRect outR;
  VIRect outIR;
  VPoint outP;
  VIPoint outIP;
  VVector3 outV;
  ASSERT_EQ(m.FindIRect(fr, 0, &outIR), 0);
  EXPECT_EQ(outIR, (VIRect{1, -1, 3, 4}));
  ASSERT_EQ(m.FindRect(fir, 0, &outR), 0);
  EXPECT_EQ(outR, (VRect{1, 2, 3, 4}));
  EXPECT_EQ(m.FindPoint(fr, 0, &outP), -1);   // a Rect field is no point
  EXPECT_EQ(m.FindIPoint(fir, 0, &outIP), -1);
  ASSERT_EQ(m.FindVector3(fv, 0, &outV), 0);
  EXPECT_EQ(outV, v3);
  EXPECT_EQ(m.FindVector3(fr, 0, &outV), -1);
  EXPECT_EQ(m.FindRect(fv, 0, &outR), -1);
}

TEST(MessageFlatten, EmptyArchiveIsTheHeaderAlone) {
  Message m;
  EXPECT_EQ(m.Flatten(), Header(28));
}

TEST(MessageFlatten, FieldsAreCopiedFrontFirstAndComeBackReversed) {
  Message m;
  m.code = -5;
  ASSERT_EQ(m.AddInt16("x", 0x0102), 0);
  ASSERT_EQ(m.AddBool("y", true), 0);
  const Bytes y = Field("y", VariantType::Bool, 1, 1, {1});
  const Bytes x = Field("x", VariantType::Int16, 2, 1, {0x02, 0x01});
  // y went in last and so is written first. Its block is 28 + 1 + 1 = 30 bytes and x's is 28 + 1 +
  // 2 = 31, which with the header makes 89. The value 0x0102 is stored low byte first, as 02 01.
  const Bytes expected = Join(Join(Header(28 + 30 + 31, -5), y), x);
  EXPECT_EQ(m.Flatten(), expected);

  Message back;
  ASSERT_EQ(back.Unflatten(expected.data(), expected.size()), 0);
  EXPECT_EQ(back.code, -5);
  ASSERT_EQ(back.CountFields(), 2);
  // Unflatten reads y, then x, and the later one ends up in front, so one round trip reverses the
  // list and a second would restore it.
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
  // The items take 4 + 3 and 4 + 1 bytes, 12 in all, after a 28-byte field header and a 1-byte
  // name. Item size 0 says that the lengths are in the data.
  const Bytes expected = Join(Header(28 + 28 + 1 + 12), Field("s", VariantType::String, 0, 2, items));
  EXPECT_EQ(m.Flatten(), expected);

  // Header words are carried through; flag bit 16 is cleared on the way.
  Bytes odd = expected;
  SetU32(odd, 8, 1);
  SetU32(odd, 12, 2);
  SetU32(odd, 16, 3);
  SetU32(odd, 20, 4);
  // Sets bit 0 and bit 16. Bit 0 survives in byte 24 of the new buffer, and bit 16, the lowest of
  // byte 26, comes out as 0.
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
  Bytes buf(m.FlattenedSize() - 1);
  errno = 0;
  EXPECT_EQ(m.Flatten(buf.data(), buf.size()), -1);
  EXPECT_EQ(errno, E2BIG);
  buf.resize(m.FlattenedSize());
  EXPECT_EQ(m.Flatten(buf.data(), buf.size()), 0);
}

TEST(MessageUnflatten, SizeMismatchIsReportedAndRefused) {
  Message m;
  m.AddBool("FirstLaunch", true);
  Bytes buf = m.Flatten();
  buf.insert(buf.end(), 4, 0);
  // The total is raised with the buffer, 68 to 72, so the outer size check passes and the fault
  // shows after the one block has been read, where four bytes are left over.
  SetU32(buf, 0, static_cast<std::uint32_t>(buf.size()));
  Message target;
  target.AddInt16("left over", 1);
  testing::internal::CaptureStdout();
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
  // The sound block that the cases damage: 28 of header, 2 of name and two 2-byte items, 34 in
  // all.
  const Bytes good = Field("ab", VariantType::Int16, 2, 2, {1, 0, 2, 0});
  // Sets the total to match the real length, so the fault in the block itself is the one thing
  // wrong with the buffer.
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
    // A walk that steps by the block length would stand still on 0 and loop for ever.
    SetU32(f, 8, 0);
    cases.push_back({"block length 0", withTotal(f)});
  }
  {
    Bytes f = good;
    SetU32(f, 8, 27);
    cases.push_back({"block length below its header", withTotal(f)});
  }
  {
    Bytes f = good;
    // Byte 24 of the block is the name length; 28 + 200 runs well past the 34 bytes there are.
    f[24] = 200;
    cases.push_back({"name past the block", withTotal(f)});
  }
  {
    Bytes f = good;
    SetU32(f, 8, static_cast<std::uint32_t>(f.size()) + 4);
    cases.push_back({"block past the total", withTotal(f)});
  }
  {
    Bytes f = good;
    // In 32-bit arithmetic, adding this length to an offset of 28 wraps to 27, which looks like a
    // valid place.
    SetU32(f, 8, 0xFFFFFFFF);
    cases.push_back({"block length huge", withTotal(f)});
  }
  cases.push_back({"a few bytes after the last block", withTotal(Join(good, Bytes(10, 0)))});
  {
    Bytes f = good;
    // Times the item size of 2 this is 0xFFFFFFFE; added to the 30 bytes before the items it wraps
    // to 28 in 32 bits and would seem to fit.
    SetU32(f, 16, 0x7FFFFFFF);
    cases.push_back({"item count huge", withTotal(f)});
  }
  {
    Bytes f = good;
    SetU32(f, 16, 0xFFFFFFFF);
    cases.push_back({"item count negative", withTotal(f)});
  }
  {
    Bytes f = good;
    // Twice 0x80000000 is 0 in 32 bits, so a check on the wrapped product would see no data at
    // all.
    SetU32(f, 12, 0x80000000);
    cases.push_back({"item size huge", withTotal(f)});
  }
  {
    Bytes items;
    U32(items, 50);
    items.insert(items.end(), {'a', 0});
    cases.push_back({"counted item past the block", withTotal(Field("s", VariantType::String, 0, 1, items))});
  }
  {
    Bytes items;
    U32(items, 2);
    items.insert(items.end(), {'a', 0});
    cases.push_back({"more counted items than bytes", withTotal(Field("s", VariantType::String, 0, 3, items))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Message m;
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
  // The fixed seed makes all 20000 rounds repeat exactly, so a failure can be reproduced.
  std::mt19937 rng(20261218);
  int accepted = 0;
  testing::internal::CaptureStdout();
  for (int round = 0; round < 20000; ++round) {
    Bytes b = good;
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int h = 0; h < hits; ++h) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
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
        ASSERT_GE(bp, f->Block().data());
        ASSERT_LE(bp + n, f->Block().data() + f->Block().size());
      }
    }
    EXPECT_EQ(out.Flatten().size(), out.FlattenedSize());
  }
  testing::internal::GetCapturedStdout();
  // Without an accepted buffer the lookup checks would not have run at all.
  EXPECT_GT(accepted, 0);
}

}  // namespace
