// SPDX-License-Identifier: MIT
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "prefs/Preferences.h"

namespace {

// Exercises the preference table through its public calls: tests define named entries, offer
// values with Set and read them back with Get, so the rules on type, bounds, category and order
// show in what comes back. An entry has to be defined before Set has any effect on it. Each test
// builds its own table, so nothing carries over, and the last one runs the calls on one shared
// table from four threads.
PrefEntry Bounded(const std::string& name, std::int32_t value, std::int32_t min, std::int32_t max) {
  PrefEntry e(name);
  e.value = Variant(value);
  e.hasMin = e.hasMax = true;
  e.min = Variant(min);
  e.max = Variant(max);
  return e;
}

Variant Float(float f) {
  Variant v;
  v.SetFloat(f);
  return v;
}

// A missing name and a stored Bool false read alike, so a caller needs Contains to tell them
// apart. Set does not create the entry.
TEST(Preferences, MissingNameReadsAsBoolFalseAndCannotBeSet) {
  Preferences table;
  const Variant v = table.Get("Nothing");
  EXPECT_EQ(v.Type(), VariantType::Bool);
  EXPECT_EQ(v.AsInt32(), 0);
  EXPECT_FALSE(v.AsBool());
  EXPECT_EQ(v.AsString(), "false");
  EXPECT_EQ(v.ToMessage().CountFields(), 0);
  table.Set("Nothing", Variant(std::int32_t{5}));
  EXPECT_FALSE(table.Contains("Nothing"));
  EXPECT_EQ(table.Get("Nothing").Type(), VariantType::Bool);
  EXPECT_FALSE(table.Erase("Nothing"));
}

// A bound is read in the candidate's type: against Float 10.5 the maximum 10 becomes 10.0, is
// smaller, and is stored as the Int32 it was defined as. Bool true passes because 1, 10 and the
// stored 3 all read as true, and being equal to the stored value it changes nothing.
TEST(Preferences, SetAppliesBoundsInTheCandidatesType) {
  struct Case {
    const char* what;
    Variant candidate;
    VariantType storedType;
    double stored;
  };
  const Case cases[] = {
      {"above the maximum", Variant(std::int32_t{20}), VariantType::Int32, 10},
      {"below the minimum", Variant(std::int32_t{0}), VariantType::Int32, 1},
      {"inside", Variant(std::int32_t{5}), VariantType::Int32, 5},
      {"on the maximum", Variant(std::int32_t{10}), VariantType::Int32, 10},
      {"Float above", Float(10.5f), VariantType::Int32, 10},  // the bound itself is stored
      {"Float inside keeps its type", Float(2.5f), VariantType::Float, 2.5},
      {"Bool true equals the stored 3", Variant(true), VariantType::Int32, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences table;
    table.Define(Bounded("DisplayOtherTextureQuality", 3, 1, 10));
    table.Set("DisplayOtherTextureQuality", c.candidate);
    const Variant v = table.Get("DisplayOtherTextureQuality");
    EXPECT_EQ(v.Type(), c.storedType);
    EXPECT_DOUBLE_EQ(v.AsDouble(), c.stored);
  }
}

TEST(Preferences, EqualValueOfAnotherTypeLeavesTheStoredOne) {
  Preferences table;
  PrefEntry e("SendDisconnectInfo");
  e.value = Variant(std::int32_t{1});
  table.Define(e);
  table.Set("SendDisconnectInfo", Variant(true));
  EXPECT_EQ(table.Get("SendDisconnectInfo").Type(), VariantType::Int32);
  // Read as Bool, the stored 1 is true and differs from false, so value and type are both
  // replaced.
  table.Set("SendDisconnectInfo", Variant(false));
  EXPECT_EQ(table.Get("SendDisconnectInfo").Type(), VariantType::Bool);
  // Without bounds any type is taken.
  table.Set("SendDisconnectInfo", Variant("text"));
  EXPECT_EQ(table.Get("SendDisconnectInfo").AsString(), "text");
}

TEST(Preferences, DefineReplacesAnEntryOrIgnoresABadCategory) {
  Preferences table;
  table.Define(Bounded("DisplayWidth", 1024, 640, 2048));
  PrefEntry again("DisplayWidth");
  again.value = Variant(std::int32_t{50});  // Define stores the value unbounded
  table.Define(again);
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 50);
  table.Set("DisplayWidth", Variant(std::int32_t{100000}));  // no bounds any more
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 100000);

  // Each category is tried on a known and on a new name: a refused Define must neither overwrite
  // the 100000 nor create an entry.
  for (int category : {5, -1}) {
    PrefEntry bad("DisplayWidth");
    bad.value = Variant(std::int32_t{7});
    bad.category = category;
    table.Define(bad);
    PrefEntry fresh("NewOne");
    fresh.category = category;
    table.Define(fresh);
  }
  EXPECT_EQ(table.Get("DisplayWidth").AsInt32(), 100000);
  EXPECT_FALSE(table.Contains("NewOne"));

  PrefEntry zero("Internal");
  zero.category = 0;
  table.Define(zero);
  EXPECT_TRUE(table.Contains("Internal"));
  EXPECT_TRUE(table.Erase("Internal"));
  EXPECT_FALSE(table.Contains("Internal"));
}

// Names sort by unsigned byte, not by alphabet: Zed (0x5A) precedes abc (0x61), and the UTF-8 name
// starting with 0xC3 comes last.
TEST(Preferences, SavedEntriesAreCategoryOneInByteOrder) {
  Preferences table;
  for (const char* name : {"DisplayWidth", "abc", "DisplayHeight", "Zed", "\xC3\xA9t\xC3\xA9"}) {
    PrefEntry e(name);
    table.Define(e);
  }
  // Aaa would sort first if category 2 were listed.
  PrefEntry other("Aaa");
  other.category = 2;
  table.Define(other);
  std::vector<std::string> names;
  for (const auto& e : table.SavedEntries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"DisplayHeight", "DisplayWidth", "Zed", "abc", "\xC3\xA9t\xC3\xA9"}));
}

TEST(Preferences, LauncherConfigReadModifyWriteKeepsOtherFields) {
  Preferences table;
  Message cfg;
  cfg.AddBool("FirstLaunch", true);
  cfg.AddInt16("SelectedAccount", 0);
  cfg.AddString("Account0", "alice");
  PrefEntry e("LauncherConfig");
  e.value = Variant::FromMessage(cfg);
  table.Define(e);

  Message m = table.Get("LauncherConfig").ToMessage();
  // Removed first so that the field ends up with a single value, which the Count check below
  // confirms.
  m.RemoveName("SelectedAccount");
  m.AddInt16("SelectedAccount", 3);
  table.Set("LauncherConfig", Variant::FromMessage(m));

  const Message back = table.Get("LauncherConfig").ToMessage();
  std::int16_t sel = -1;
  ASSERT_EQ(back.FindInt16("SelectedAccount", &sel), 0);
  EXPECT_EQ(sel, 3);
  EXPECT_EQ(back.FindField("SelectedAccount", VariantType::Int16)->Count(), 1);
  const void* p;
  std::uint32_t n;
  ASSERT_EQ(back.FindData("Account0", VariantType::String, &p, &n), 0);
  EXPECT_STREQ(static_cast<const char*>(p), "alice");
  const MessageField* first = back.FindField("FirstLaunch", VariantType::Bool);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(back.FindData(first, 0, &p, &n), 0);
  EXPECT_EQ(*static_cast<const std::uint8_t*>(p), 1);

  // Without the entry, the cycle starts from an empty archive and the store is ignored.
  table.Erase("LauncherConfig");
  Message none = table.Get("LauncherConfig").ToMessage();
  EXPECT_EQ(none.CountFields(), 0);
  none.AddInt16("SelectedAccount", 1);
  table.Set("LauncherConfig", Variant::FromMessage(none));
  EXPECT_FALSE(table.Contains("LauncherConfig"));
}

// Stored values run from 0 to 3 * 10000 + 1999 = 31999, inside the bounds, so clamping cannot hide
// a bad read. A Get may return another thread's value, so just the range is checked.
TEST(Preferences, OperationsFromSeveralThreads) {
  Preferences table;
  table.Define(Bounded("Counter", 0, 0, 1000000));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        table.Set("Counter", Variant(std::int32_t{t * 10000 + i}));
        const std::int32_t v = table.Get("Counter").AsInt32();
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 40000);
        // One name per thread, so no thread erases an entry another has just defined.
        PrefEntry e("Scratch" + std::to_string(t));
        table.Define(e);
        table.SavedEntries();
        table.Erase(e.name);
      }
    });
  // Must come before the joins, since the workers spin until it is set. The joins then end them
  // before the table and flag they hold by reference go away.
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_TRUE(table.Contains("Counter"));
}

}  // namespace
