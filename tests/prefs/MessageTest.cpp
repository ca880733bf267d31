// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "prefs/Message.h"

namespace {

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
  ASSERT_EQ(m.AddBool("FirstLaunch", false), 0);
  EXPECT_EQ(m.FlattenedSize(), 69u);
  ASSERT_EQ(m.AddString("SelectedDimension", "Rubi-Ka"), 0);
  EXPECT_EQ(m.FlattenedSize(), 69u + 28 + 17 + 4 + 8);
  ASSERT_EQ(m.AddString("SelectedDimension", ""), 0);
  EXPECT_EQ(m.FlattenedSize(), 69u + 28 + 17 + 4 + 8 + 4 + 1);
  EXPECT_EQ(m.Flatten().size(), m.FlattenedSize());
  ASSERT_EQ(m.RemoveName("FirstLaunch"), 0);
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
  ASSERT_EQ(m.GetInfo("Key", &t), 0);
  EXPECT_EQ(t, VariantType::String);
  EXPECT_NE(m.FindField("Key", VariantType::Int16), nullptr);
  EXPECT_EQ(m.FindField("Key", VariantType::Void)->Type(), VariantType::String);
  EXPECT_EQ(m.FindField("key", VariantType::Void), nullptr);  // names are case-sensitive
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

}  // namespace
