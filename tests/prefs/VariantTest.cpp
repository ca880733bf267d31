// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefs/FlatBytes.h"
#include "prefs/Message.h"
#include "prefs/Variant.h"

using prefstest::Bytes;
using prefstest::Header;
using prefstest::Join;
using prefstest::SetU32;
using prefstest::U32;

namespace {

// Pins down how a tagged value converts: to and from text, between numbers and shapes, in equality
// and ordering, and to and from flat bytes. Small builders wrap the setters so that a table row
// can hold a finished value as an expression, and loops run each row through the calls under test.
// A failed text parse leaves the value as it was, while a failed unflatten turns it into Void.
// Tests share no values; those that check errno clear it just before the call.
Variant Int64(std::int64_t v) {
  Variant x;
  x.SetInt64(v);
  return x;
}
Variant Int16(std::int16_t v) {
  Variant x;
  x.SetInt16(v);
  return x;
}
Variant Float(float v) {
  Variant x;
  x.SetFloat(v);
  return x;
}
Variant Double(double v) {
  Variant x;
  x.SetDouble(v);
  return x;
}
Variant IRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  Variant x;
  x.SetIRect({l, t, r, b});
  return x;
}
Variant Rect(float l, float t, float r, float b) {
  Variant x;
  x.SetRect({l, t, r, b});
  return x;
}
Variant Point(float px, float py) {
  Variant x;
  x.SetPoint({px, py});
  return x;
}
// The payload is 32 bits wide, which fits the eight hex digits of its text form.
Variant Pointer(std::uint32_t a) {
  Variant x;
  x.SetPointer(a);
  return x;
}
Variant Blob(const std::string& bytes) {
  Variant x;
  x.SetBlob(bytes.data(), bytes.size());
  return x;
}
Variant Archive() {
  Message m;
  m.AddBool("FirstLaunch", true);
  return Variant::FromMessage(m);
}
// Turns a false return from ToText into a marker that cannot be mistaken for a String value, since
// those come out in quotes.
std::string Text(const Variant& v) {
  std::string s;
  return v.ToText(s) ? s : "<none>";
}

struct ParseCase {
  const char* text;
  bool ok;
  VariantType type;   // when ok
  const char* typed;  // ToText of the result when ok
};

// The form of the text picks the type: whole numbers become Int32, or Int64 once they pass its
// range (2147483648), and a decimal point gives Float. The words true, false and void match in any
// case, but shape names are case-sensitive, so rect(1,2,3,4) fails. A leading quote makes a String
// by dropping the first and last characters, inner quotes included as they are. Exponents, a plus
// sign and outer spaces are refused.
TEST(VariantFromText, ParsesEachFormAndRejectsTheRest) {
  const ParseCase cases[] = {
      {"12", true, VariantType::Int32, "12"},
      {"-7", true, VariantType::Int32, "-7"},
      {"-2147483648", true, VariantType::Int32, "-2147483648"},
      {"2147483647", true, VariantType::Int32, "2147483647"},
      {"2147483648", true, VariantType::Int64, "2147483648"},
      {"3000000000", true, VariantType::Int64, "3000000000"},
      {"-2147483649", true, VariantType::Int64, "-2147483649"},
      {"1.5", true, VariantType::Float, "1.500000"},
      {".5", true, VariantType::Float, "0.500000"},
      {"-.25", true, VariantType::Float, "-0.250000"},
      {"0.100000", true, VariantType::Float, "0.100000"},
      {"TRUE", true, VariantType::Bool, "true"},
      {"False", true, VariantType::Bool, "false"},
      {"\"Verdana\"", true, VariantType::String, "\"Verdana\""},
      {"\"\"", true, VariantType::String, "\"\""},
      {"\"x", true, VariantType::String, "\"\""},
      {"\"abc", true, VariantType::String, "\"ab\""},  // the last character goes, quote or not
      {"\"a \"b\" c\"", true, VariantType::String, "\"a \"b\" c\""},
      {"IRect(0,0,10,20)", true, VariantType::IRect, "IRect(0,0,10,20)"},
      {"Rect(0,0,10,20)", true, VariantType::Rect, "Rect(0.000000,0.000000,10.000000,20.000000)"},
      {"Point(1.5,-2)", true, VariantType::Point, "Point(1.500000,-2.000000)"},
      {"IPoint(3,-4)", true, VariantType::IPoint, "IPoint(3,-4)"},
      {"Identity(7,4000000000)", true, VariantType::Identity, "Identity(7,4000000000)"},
      {"Vector3(1,2,3.5)", true, VariantType::Vector3, "Vector3(1.000000,2.000000,3.500000)"},
      {"Ptr(0000ABCD)", true, VariantType::Pointer, "Ptr(0000ABCD)"},
      {"Rect( 1, 2, 3, 4)", true, VariantType::Rect, "Rect(1.000000,2.000000,3.000000,4.000000)"},
      {"VOID", true, VariantType::Void, "void"},
      {"1.2.3", false, VariantType::Void, ""},
      {"abc", false, VariantType::Void, ""},
      {"+5", false, VariantType::Void, ""},
      {"1e5", false, VariantType::Void, ""},
      {" 5", false, VariantType::Void, ""},
      {"5 ", false, VariantType::Void, ""},
      {"--5", false, VariantType::Void, ""},
      {"", false, VariantType::Void, ""},
      {"-", false, VariantType::Void, ""},
      {".", false, VariantType::Void, ""},
      {"-.", false, VariantType::Void, ""},
      {"Rect(1,2,3)", false, VariantType::Void, ""},
      {"IRect(1,2,x,4)", false, VariantType::Void, ""},
      {"rect(1,2,3,4)", false, VariantType::Void, ""},
      {"Verdana", false, VariantType::Void, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: [") + c.text + "]");
    // Starts from a known value so that a failed parse can be seen to leave both type and number
    // alone.
    Variant v(std::int32_t{99});
    EXPECT_EQ(v.FromText(c.text), c.ok);
    if (c.ok) {
      EXPECT_EQ(v.Type(), c.type);
      EXPECT_EQ(Text(v), c.typed);
    } else {
      EXPECT_EQ(v.Type(), VariantType::Int32);
      EXPECT_EQ(v.AsInt32(), 99);
    }
  }
}

// Fractions are written with six decimals, so -1234567.0000004 loses its tail, and pointers are
// padded to eight hex digits. Archive, Blob and nested Variant report failure instead of giving a
// text.
TEST(VariantToText, FormsAndTypesWithoutText) {
  struct Case {
    Variant v;
    const char* text;
  };
  Variant i8;
  i8.SetInt8(-5);
  Variant id;
  id.SetIdentity({1, 2});
  Variant inner;
  inner.SetVariant(Variant(std::int32_t{3}));
  const Case cases[] = {
      {Variant(), "void"},
      {i8, "-5"},
      {Int16(-300), "-300"},
      {Int64(-9000000000LL), "-9000000000"},
      {Double(0.1), "0.100000"},
      {Double(-1234567.0000004), "-1234567.000000"},
      {Float(2.5f), "2.500000"},
      {Variant(true), "true"},
      {Variant("a b"), "\"a b\""},
      {IRect(-1, 2, 3, 4), "IRect(-1,2,3,4)"},
      {id, "Identity(1,2)"},
      {Pointer(0x1234), "Ptr(00001234)"},
      {Archive(), "<none>"},
      {Blob("xy"), "<none>"},
      {inner, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(c.v), c.text);
  }
}

TEST(VariantToText, TextFormReadsBackAsAnEqualValue) {
  Variant id;
  id.SetIdentity({5, 6});
  Variant v3;
  v3.SetVector3({1.5f, -2, 0.25f});
  // The Int64 has to lie outside the Int32 range: Int64 5 would be written as 5 and come back as
  // Int32. The fractions, such as 0.25, are exact both in binary and in six decimals, so the trip
  // loses nothing.
  const Variant values[] = {Variant(std::int32_t{-42}), Int64(1LL << 40), Variant(false), Float(0.5f),
                            Variant("with \"quotes\" inside"), IRect(1, 2, 3, 4), Rect(1.5f, 2, 3, 4),
                            Point(0.25f, 8), id, v3, Pointer(0xDEADBEEF), Variant()};
  for (const auto& v : values) {
    std::string text;
    ASSERT_TRUE(v.ToText(text));
    SCOPED_TRACE(text);
    Variant back;
    ASSERT_TRUE(back.FromText(text));
    // Checked apart from the value, because == also holds across types, as for Int32 5 and Int64
    // 5.
    EXPECT_EQ(back.Type(), v.Type());
    EXPECT_TRUE(back == v);
  }
  // The text form has no Double, Int8 or Int16: they come back as Float and Int32.
  Variant back;
  ASSERT_TRUE(back.FromText(Text(Double(0.1))));
  EXPECT_EQ(back.Type(), VariantType::Float);
  ASSERT_TRUE(back.FromText(Text(Int16(7))));
  EXPECT_EQ(back.Type(), VariantType::Int32);
}

// Narrowing depends on the source. Int64 keeps its low 32 bits, so 2^32 + 5 reads as 5, while
// doubles and number texts clamp: 1e20 and "9999999999" give the Int32 maximum. Fractions truncate
// toward zero and NaN reads as 0. AsBool tests the full value, so 0.4 and 2^32 are true although
// AsInt32 gives 0. A String is read up to the first character that does not fit, and is true for a
// nonzero number or the word true in any case.
TEST(VariantConversions, NumbersAndTexts) {
  struct Case {
    const char* what;
    Variant v;
    std::int32_t i32;
    std::int64_t i64;
    double d;
    bool b;
    // Null skips the text check, as in the NaN row.
    const char* s;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"Int32 -5", Variant(std::int32_t{-5}), -5, -5, -5.0, true, "-5"},
      {"Int16 -3", Int16(-3), -3, -3, -3.0, true, "-3"},
      {"Int64 2^32+5", Int64((1LL << 32) + 5), 5, (1LL << 32) + 5, 4294967301.0, true, "4294967301"},
      {"Int64 2^32", Int64(1LL << 32), 0, 1LL << 32, 4294967296.0, true, "4294967296"},
      {"Bool true", Variant(true), 1, 1, 1.0, true, "true"},
      {"Bool false", Variant(false), 0, 0, 0.0, false, "false"},
      {"Float -2.7", Float(-2.7f), -2, -2, static_cast<double>(-2.7f), true, "-2.700000"},
      {"Double 0.4", Double(0.4), 0, 0, 0.4, true, "0.400000"},
      {"Double 1e20", Double(1e20), std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(), 1e20, true, "100000000000000000000.000000"},
      {"Double NaN", Double(nan), 0, 0, nan, true, nullptr},
      {"String 12abc", Variant("12abc"), 12, 12, 12.0, true, "12abc"},
      {"String abc", Variant("abc"), 0, 0, 0.0, false, "abc"},
      {"String yes", Variant("yes"), 0, 0, 0.0, false, "yes"},
      {"String 2", Variant("2"), 2, 2, 2.0, true, "2"},
      {"String TrUe", Variant("TrUe"), 0, 0, 0.0, true, "TrUe"},
      {"String 0", Variant("0"), 0, 0, 0.0, false, "0"},
      {"String  -42x", Variant(" -42x"), -42, -42, -42.0, true, " -42x"},
      {"String 2.5", Variant("2.5"), 2, 2, 2.5, true, "2.5"},
      {"String 9999999999", Variant("9999999999"), std::numeric_limits<std::int32_t>::max(), 9999999999LL, 9999999999.0, true, "9999999999"},
      {"Void", Variant(), 0, 0, 0.0, false, "void"},
      {"IRect", IRect(1, 2, 3, 4), 0, 0, 0.0, false, ""},
      {"Archive", Archive(), 0, 0, 0.0, false, "[Archive]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.v.AsInt32(), c.i32);
    EXPECT_EQ(c.v.AsInt64(), c.i64);
    // NaN is unequal to itself, so an ordinary comparison would fail on the right answer.
    if (std::isnan(c.d))
      EXPECT_TRUE(std::isnan(c.v.AsDouble()));
    else
      EXPECT_DOUBLE_EQ(c.v.AsDouble(), c.d);
    EXPECT_EQ(c.v.AsBool(), c.b);
    if (c.s) {
      EXPECT_EQ(c.v.AsString(), c.s);
    }
  }
  // The narrow readers take the low bits.
  EXPECT_EQ(Variant(std::int32_t{300}).AsInt8(), 44);
  // 70000 - 65536 = 4464, just as 300 - 256 = 44 for the 8-bit reader.
  EXPECT_EQ(Variant(std::int32_t{70000}).AsInt16(), 4464);
  EXPECT_EQ(Variant("1.5").AsFloat(), 1.5f);
}

// A point read as a rectangle fills both corners, and a rectangle read as a point gives its first
// corner. Float coordinates truncate toward zero, so -1.9 becomes -1. A value that is no shape
// gives the rectangle 0, 0, -1, -1, whose far corner lies before its near one, and the point 0, 0.
TEST(VariantConversions, Shapes) {
  Variant ip;
  ip.SetIPoint({3, -4});
  struct Case {
    const char* what;
    Variant v;
    VRect rect;
    VIRect irect;
    VPoint point;
    VIPoint ipoint;
  };
  const Case cases[] = {
      {"IRect", IRect(1, 2, 3, 4), {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2}, {1, 2}},
      {"IPoint", ip, {3, -4, 3, -4}, {3, -4, 3, -4}, {3, -4}, {3, -4}},
      {"Rect", Rect(1.9f, -1.9f, 3, 4), {1.9f, -1.9f, 3, 4}, {1, -1, 3, 4}, {1.9f, -1.9f}, {1, -1}},
      {"Point", Point(-2.7f, 2.7f), {-2.7f, 2.7f, -2.7f, 2.7f}, {-2, 2, -2, 2}, {-2.7f, 2.7f}, {-2, 2}},
      {"Int32", Variant(std::int32_t{5}), {0, 0, -1, -1}, {0, 0, -1, -1}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.v.AsRect(), c.rect);
    EXPECT_EQ(c.v.AsIRect(), c.irect);
    EXPECT_EQ(c.v.AsPoint(), c.point);
    EXPECT_EQ(c.v.AsIPoint(), c.ipoint);
  }
  EXPECT_EQ(Variant(std::int32_t{1}).AsIdentity(), (VIdentity{0, 0}));
  EXPECT_EQ(Variant(std::int32_t{1}).AsVector3(), (VVector3{0, 0, 0}));
}

// For rectangles the left side is read in the right side's type: Rect 1.5 truncates to match IRect
// 1, but swapped, 1 and 1.5 differ. Numbers do not lose their fraction this way, so Float 2.5 is
// not Int32 2. A Bool on either side compares truth values, which makes true equal to 7. A String
// never equals a number here, even with the same digits.
TEST(VariantEquality, RightHandTypeDecides) {
  Variant ip;
  ip.SetIPoint({1, 2});
  // The copy has the same content yet compares unequal, so a false result for archives does not
  // mean that the data differs.
  const Variant archive = Archive();
  const Variant archiveCopy = archive;
  struct Case {
    const char* what;
    Variant lhs, rhs;
    bool equal;
  };
  const Case cases[] = {
      {"Int32 1 == Bool true", Variant(std::int32_t{1}), Variant(true), true},
      {"Bool true == Int32 1", Variant(true), Variant(std::int32_t{1}), true},
      {"Bool true == Int32 7", Variant(true), Variant(std::int32_t{7}), true},
      {"Bool false == Int32 0", Variant(false), Variant(std::int32_t{0}), true},
      {"Int32 5 == Int64 5", Variant(std::int32_t{5}), Int64(5), true},
      {"Int32 -1 vs Int64 2^32-1", Variant(std::int32_t{-1}), Int64(4294967295LL), false},
      {"Int16 -1 == Int32 -1", Int16(-1), Variant(std::int32_t{-1}), true},
      {"Float 0.5 == Double 0.5", Float(0.5f), Double(0.5), true},
      {"Int32 2 == Float 2", Variant(std::int32_t{2}), Float(2), true},
      {"Float 2.5 vs Int32 2", Float(2.5f), Variant(std::int32_t{2}), false},
      {"String 1 vs Int32 1", Variant("1"), Variant(std::int32_t{1}), false},
      {"Int32 1 vs String 1", Variant(std::int32_t{1}), Variant("1"), false},
      {"String == String", Variant("ab"), Variant("ab"), true},
      {"String case", Variant("ab"), Variant("AB"), false},
      {"Void == Void", Variant(), Variant(), true},
      {"Int32 0 vs Void", Variant(std::int32_t{0}), Variant(), false},
      {"Void vs Bool false", Variant(), Variant(false), false},
      {"Rect == IRect (rhs truncates)", Rect(1.5f, 2, 3, 4), IRect(1, 2, 3, 4), true},
      {"IRect vs Rect (rhs keeps floats)", IRect(1, 2, 3, 4), Rect(1.5f, 2, 3, 4), false},
      {"IPoint == Point", ip, Point(1, 2), true},
      {"IPoint vs IRect", ip, IRect(1, 2, 1, 2), false},
      {"Pointer same", Pointer(8), Pointer(8), true},
      {"Int32 8 vs Pointer 8", Variant(std::int32_t{8}), Pointer(8), false},
      {"Blob same", Blob("xy"), Blob("xy"), true},
      {"Blob other", Blob("xy"), Blob("xz"), false},
      {"Archive vs its copy", archive, archiveCopy, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lhs == c.rhs, c.equal);
  }
}

// The receiver is the bound and the argument the candidate, whose type decides how both are read.
// Unlike in equality, the bound loses its fraction: Float 0.5 against Int32 0 becomes 0 against 0.
// A String candidate compares texts, so 5 is greater than "10" because '5' sorts after '1'. An
// IRect candidate is neither above nor below the Int32 bound.
TEST(VariantOrdering, BoundsCompareInTheCandidatesType) {
  struct Case {
    const char* what;
    Variant bound, candidate;
    bool greater, less;
  };
  const Case cases[] = {
      {"Int32 10 vs Int32 20", Variant(std::int32_t{10}), Variant(std::int32_t{20}), false, true},
      {"Int32 10 vs Float 10.5", Variant(std::int32_t{10}), Float(10.5f), false, true},
      {"Float 0.5 vs Int32 0", Float(0.5f), Variant(std::int32_t{0}), false, false},  // bound truncates
      {"Int32 1 vs Bool false", Variant(std::int32_t{1}), Variant(false), true, false},
      {"Int64 big vs Int64 1", Int64(1LL << 40), Int64(1), true, false},
      {"String b vs String a", Variant("b"), Variant("a"), true, false},
      {"Int32 5 vs String 10 (texts)", Variant(std::int32_t{5}), Variant("10"), true, false},
      {"Pointer 4 vs Pointer 8", Pointer(4), Pointer(8), false, true},
      {"Int32 4 vs Pointer 8", Variant(std::int32_t{4}), Pointer(8), false, true},
      {"Void vs Void", Variant(), Variant(), true, false},
      {"Int32 vs Void", Variant(std::int32_t{1}), Variant(), false, true},
      {"Int32 vs IRect", Variant(std::int32_t{1}), IRect(0, 0, 0, 0), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both directions are needed: equal values give false twice, so one answer cannot be derived
    // from the other.
    EXPECT_EQ(c.bound.IsGreaterThan(c.candidate), c.greater);
    EXPECT_EQ(c.bound.IsLessThan(c.candidate), c.less);
  }
}

TEST(VariantMessage, ToMessageOfOtherTypesIsEmpty) {
  for (const Variant& v : {Variant(false), Variant(std::int32_t{3}), Variant("x"), Variant()}) {
    Message m = v.ToMessage();
    EXPECT_EQ(m.CountFields(), 0);
    // 28 bytes is what a message without fields takes, the same size the Archive row in ByteForms
    // expects.
    EXPECT_EQ(m.FlattenedSize(), 28u);
  }
  Message m = Archive().ToMessage();
  ASSERT_EQ(m.CountFields(), 1);
  EXPECT_EQ(m.FieldNameAt(0), "FirstLaunch");
}

TEST(VariantCopy, CopiesOwnTheirPayload) {
  Variant a("first");
  Variant b = a;
  a.SetString("second");
  EXPECT_EQ(b.AsString(), "first");
  // Assigns over a value that already holds a String, so the old payload has to be replaced;
  // clearing the source afterwards must not reach the copy.
  b = a;
  a.Clear();
  EXPECT_EQ(a.Type(), VariantType::Void);
  EXPECT_EQ(b.AsString(), "second");
  Variant moved = std::move(b);
  EXPECT_EQ(moved.AsString(), "second");
}

// The form is a 4-byte type code, low byte first, then the payload. String, Blob, Archive and
// nested Variant put a 4-byte count before their bytes; for a String it includes the closing NUL,
// so "ab" counts 3. Int16 fills a sign-extended 4-byte slot (-2 is FE FF FF FF), while Bool takes
// one byte. A nested Bool counts 5: its own type code plus that byte.
TEST(VariantFlatten, ByteForms) {
  struct Case {
    const char* what;
    Variant v;
    Bytes bytes;
  };
  Variant i16;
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
  inner.SetVariant(Variant(true));
  Message empty;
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
    // Flatten returns the number of bytes written, whereas Unflatten below returns 0 on success.
    EXPECT_EQ(c.v.Flatten(buf.data(), buf.size()), static_cast<int>(buf.size()));
    EXPECT_EQ(buf, c.bytes);
    Variant back;
    ASSERT_EQ(back.Unflatten(buf.data(), buf.size()), 0);
    EXPECT_EQ(back.Type(), c.v.Type());
    // An archive does not compare equal even to its copy, so == would fail here; the raw blocks
    // are compared instead.
    if (c.v.Type() == VariantType::Archive || c.v.Type() == VariantType::Variant)
      EXPECT_EQ(back.Block(), c.v.Block());
    else
      EXPECT_TRUE(back == c.v);
    // With one byte too few, Flatten must fail instead of writing a partial form. The guard keeps
    // size() - 1 from wrapping, and errno is cleared so that an older EINVAL cannot pass the
    // check.
    if (!buf.empty()) {
      errno = 0;
      EXPECT_EQ(c.v.Flatten(buf.data(), buf.size() - 1), -1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

// Counts have to be checked against the bytes left without overflow: the Blob count 0xFFFFFFFC
// plus the 8 bytes before its data would wrap to 4 in 32 bits and seem to fit. Reserved codes fail
// even when enough bytes follow.
TEST(VariantUnflatten, ShortOrUnknownBuffersGiveVoid) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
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
    // A nonvoid start shows that failure resets the value instead of keeping it, the reverse of
    // FromText.
    Variant v(std::int32_t{5});
    errno = 0;
    EXPECT_EQ(v.Unflatten(c.bytes.data(), c.bytes.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(v.Type(), VariantType::Void);
  }
  // A String whose count holds no NUL keeps the counted bytes.
  const Bytes noNul = {9, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
  // The length must come from the count; a search for the NUL would run past the end of this
  // buffer.
  Variant v;
  ASSERT_EQ(v.Unflatten(noNul.data(), noNul.size()), 0);
  EXPECT_EQ(v.AsString(), "hi");
}

// Unflatten checks just the outer count and keeps the block unparsed, so damage inside an archive
// surfaces later, as an exception from ToMessage. Code that reads stored archives has to expect it
// there.
TEST(VariantArchive, DamagedBlockThrowsOnToMessage) {
  Message m;
  m.AddBool("FirstLaunch", true);
  Bytes flat = Join(Bytes{12, 0, 0, 0}, {});
  Bytes body = m.Flatten();
  SetU32(body, 0, static_cast<std::uint32_t>(body.size() + 8));  // claims more than it holds
  // The outer count is the true body size, so Unflatten succeeds and the false size inside the
  // body is left for ToMessage to find.
  U32(flat, static_cast<std::uint32_t>(body.size()));
  flat.insert(flat.end(), body.begin(), body.end());
  Variant v;
  ASSERT_EQ(v.Unflatten(flat.data(), flat.size()), 0);
  ASSERT_EQ(v.Type(), VariantType::Archive);
  // Keeps anything printed while the block is rejected out of the test output; the captured text
  // is dropped.
  testing::internal::CaptureStdout();
  EXPECT_THROW(v.ToMessage(), std::invalid_argument);
  testing::internal::GetCapturedStdout();
}

}  // namespace
