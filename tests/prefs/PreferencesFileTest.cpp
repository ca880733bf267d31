// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "support/FaultyFiles.h"
#include "platform/Files.h"
#include "common/ErrorLog.h"
#include "prefs/ArchiveXml.h"
#include "prefs/Preferences.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs preferences through real files in a temporary folder: tests write XML text, load it into a
// Preferences table, save the table and load or read the result again. LoadPreferences with true
// defines entries from a file; with false it sets entries that are already defined, so a defaults
// file has to be loaded before a user file. Further tests call ReadArchive and WriteArchive on
// TinyXML elements directly, and the last ones compare the nesting count taken before a parse with
// the depth TinyXML builds. The fixture owns the folder and resets the file layer after each test.
class PrefsFiles : public testing::Test {
 protected:
  // Runs even when a fatal assertion has ended the test body early, so a file layer set by one
  // test does not reach the next.
  void TearDown() override { platform::SetFs(nullptr); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (m_dir / name).string();
    // Binary mode keeps the bytes as given, with no line-end conversion, and the unnamed stream
    // closes at the end of the statement, so the file is complete before its path is handed back.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // Must stay above m_dir, whose initialiser asks it for the path: members are set up in the order
  // they are declared. The test's name is part of the folder name, which keeps tests apart.
  testsupport::TempFolder m_folder{std::string("velmora-prefs-") +
                                  testing::UnitTest::GetInstance()->current_test_info()->name()};
  fs::path m_dir = m_folder.Path();
};

// Takes the first String item and drops the NUL that its size includes; a zero size is guarded
// because n - 1 would wrap. A missing field gives a marker text, so it cannot be mistaken for an
// empty string.
std::string String(const Message& m, const std::string& name) {
  const void* p;
  std::uint32_t n;
  if (m.FindData(name, VariantType::String, &p, &n) != 0) return "<missing>";
  return std::string(static_cast<const char*>(p), n ? n - 1 : 0);
}

// Reads an integer item of any width up to 8 bytes. The bytes go into the low end of a zeroed
// 64-bit value, which relies on a little-endian machine, and the casts then restore the sign: Int8
// -3 is stored as FD, arrives as 253 and becomes -3. An 8-byte item keeps its low 32 bits. A
// missing field or index gives -999, so tests must not use that as a value.
std::int32_t Int(const Message& m, const std::string& name, VariantType type, std::int32_t index = 0) {
  const MessageField* f = m.FindField(name, type);
  const void* p;
  std::uint32_t n;
  if (!f || m.FindData(f, index, &p, &n) != 0) return -999;
  std::int64_t v = 0;
  std::memcpy(&v, p, n < 8 ? n : 8);
  if (n == 1) return static_cast<std::int8_t>(v);
  if (n == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

TEST_F(PrefsFiles, DefiningThenSettingMode) {
  // B fails because text needs quotes inside the attribute, as D shows; C has no value and E is
  // the wrong element. Element names match in any letter case. The unreadable minimum of A costs
  // just that bound, while the entry and its maximum of 10 stay.
  const std::string defaults = Write("MainPrefs.xml", R"xml(<Root>
    <Value name="A" value="5" min="oops" max="10" />
    <Value name="B" value="abc" />
    <Value value="1" />
    <Value name="C" />
    <VALUE name="D" value="&quot;x&quot;" />
    <Other name="E" value="1" />
    <Value name="F" value="2.5" min="1" max="3" />
</Root>)xml");
  Preferences table;
  ASSERT_TRUE(LoadPreferences(defaults, true, table));
  EXPECT_FALSE(table.Contains("B"));
  EXPECT_FALSE(table.Contains("C"));
  EXPECT_FALSE(table.Contains("E"));
  EXPECT_EQ(table.Get("D").AsString(), "x");
  EXPECT_EQ(table.Get("F").Type(), VariantType::Float);
  table.Set("A", Variant(std::int32_t{-100}));  // the minimum did not parse: none
  EXPECT_EQ(table.Get("A").AsInt32(), -100);
  table.Set("A", Variant(std::int32_t{20}));
  EXPECT_EQ(table.Get("A").AsInt32(), 10);

  const std::string user = Write("Prefs.xml", R"xml(<Root>
    <Value name="A" value="50" min="100" max="200" />
    <Value name="Unknown" value="1" />
    <value name="D" value="&quot;y&quot;" />
    <Value name="F" value="abc" />
</Root>)xml");
  // 50 is cut to the defined maximum of 10; with the file's own minimum it would have been at
  // least 100. F keeps 2.5 because its new text does not parse.
  ASSERT_TRUE(LoadPreferences(user, false, table));
  EXPECT_EQ(table.Get("A").AsInt32(), 10);  // the defined bounds apply, the file's do not
  EXPECT_FALSE(table.Contains("Unknown"));
  EXPECT_EQ(table.Get("D").AsString(), "y");
  EXPECT_FLOAT_EQ(table.Get("F").AsFloat(), 2.5f);

  const std::string saved = Path("Saved.xml");
  ASSERT_TRUE(SavePreferences(saved, table));
  const std::string text = Read(saved);
  EXPECT_EQ(text.find("Unknown"), std::string::npos);
  EXPECT_EQ(text.find("min="), std::string::npos);
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  Preferences again;
  ASSERT_TRUE(LoadPreferences(saved, true, again));
  EXPECT_EQ(again.Get("A").AsInt32(), 10);
  EXPECT_EQ(again.Get("D").AsString(), "y");
}

TEST_F(PrefsFiles, UnreadableFilesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    const char* text;  // null: no file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"not well-formed", "<Root><Value name=\"A\" value=\"1\"></Root>"},
      {"no root element", "<!-- only a comment -->"},
      {"plain text", "A=1"},
      {"truncated", "<Root><Value name=\"A\" value=\"1\" />"},
      // TinyXML steps over a lead byte's whole sequence, past the end of the text; the
      // memcheck run sees where it reads.
      {"a lone lead byte at the end", "<?xml version=\"1.0\"?><R>\xf4"},
      {"lead bytes at the end", "<Root><Value name=\"A\" value=\"\xf4\xf4\xf4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences table;
    PrefEntry e("A");
    // The starting value 7 differs from the 1 in several of the broken files, so an element
    // applied before the fault was noticed would show up below.
    e.value = Variant(std::int32_t{7});
    table.Define(e);
    const std::string path = c.text ? Write("bad.xml", c.text) : Path("nowhere.xml");
    EXPECT_FALSE(LoadPreferences(path, false, table));
    EXPECT_FALSE(LoadPreferences(path, true, table));
    EXPECT_EQ(table.Get("A").AsInt32(), 7);
  }
  // Any root name will do.
  Preferences table;
  EXPECT_TRUE(LoadPreferences(Write("other.xml", "<Prefs><Value name=\"A\" value=\"1\"/></Prefs>"), true, table));
  EXPECT_EQ(table.Get("A").AsInt32(), 1);
}

TEST_F(PrefsFiles, UserArchiveIsMergedWithTheDefaultOne) {
  Preferences table;
  ASSERT_TRUE(LoadPreferences(Write("d.xml", R"xml(<Root>
  <Archive name="LauncherConfig" code="0">
    <Bool name="FirstLaunch" value="true" />
    <Int16 name="NumAccounts" value="0" />
    <String name="SelectedDimension" value="&quot;Rimor&quot;" />
    <Array name="Two"><Int16 value="1" /><Int16 value="2" /></Array>
  </Archive>
</Root>)xml"), true, table));
  // The two sides differ on purpose: NumAccounts is in both, Account0 in the user's file alone,
  // SelectedDimension and Two in the defaults alone, and FirstLaunch in both under different
  // types.
  ASSERT_TRUE(LoadPreferences(Write("u.xml", R"xml(<Root>
  <ARCHIVE name="LauncherConfig" code="9">
    <Int16 name="NumAccounts" value="2" />
    <String name="Account0" value="&quot;alice&quot;" />
    <Int32 name="FirstLaunch" value="0" />
  </ARCHIVE>
  <Archive name="NotDefined"><Int16 name="x" value="1" /></Archive>
</Root>)xml"), false, table));
  const Message m = table.Get("LauncherConfig").ToMessage();
  EXPECT_EQ(m.code, 9);
  EXPECT_EQ(Int(m, "NumAccounts", VariantType::Int16), 2);
  EXPECT_EQ(String(m, "Account0"), "alice");        // the user's own field stays
  EXPECT_EQ(String(m, "SelectedDimension"), "Rimor");  // the missing one comes from the default
  // A field of that name under any type counts as present.
  EXPECT_EQ(m.FindField("FirstLaunch", VariantType::Bool), nullptr);
  EXPECT_EQ(Int(m, "FirstLaunch", VariantType::Int32), 0);
  // Only the first item of a default field comes over.
  const MessageField* two = m.FindField("Two", VariantType::Int16);
  ASSERT_NE(two, nullptr);
  // The default holds 1 and 2, but a gap is filled with one item, so an array taken from the
  // defaults arrives shortened.
  EXPECT_EQ(two->Count(), 1);
  EXPECT_EQ(Int(m, "Two", VariantType::Int16), 1);
  // The merged String is still a counted field, so it can be appended to as any other.
  Message copy = m;
  EXPECT_EQ(copy.AddString("SelectedDimension", "longer text"), 0);
  EXPECT_FALSE(table.Contains("NotDefined"));
}

TEST_F(PrefsFiles, ArchiveElementsReadAsTheirTypes) {
  TiXmlDocument doc;
  // The element's name picks the type of the field, in any letter case, and its value is then
  // parsed and converted to that type. An Array gathers its items in one field under its own name.
  doc.Parse(R"xml(<Archive name="X" code="12">
    <Int32 name="bad" value="abc" />
    <String name="plain" value="plain text" />
    <String name="quoted" value="&quot;a &quot;b&quot;&quot;" />
    <Int16 name="novalue" />
    <Int8 name="small" value="-3" />
    <Array name="two"><Int16 value="1" /><Int16 name="ignored" value="2" /></Array>
    <Unknown name="u" value="1" />
    <Array name="nest"><Array name="inner"><Int16 value="1" /></Array></Array>
    <Archive name="sub" code="4"><Bool name="b" value="true" /></Archive>
    <VariantArchive name="va"><Int16 name="q" value="9" /></VariantArchive>
    <Variant name="var" value="2.5" />
    <Rect name="r" value="IRect(1,2,3,4)" />
    <Vector3 name="v" value="IRect(1,2,3,4)" />
    <Identity name="id" value="Identity(5,6)" />
    <Pointer name="p" value="12" />
    <int16 name="lower" value="5" />
    <Double name="d" value="0.5" />
    <Bool value="true" />
  </Archive>)xml");
  ASSERT_FALSE(doc.Error());
  const Message m = ReadArchive(doc.RootElement());
  EXPECT_EQ(m.code, 12);
  // A number that does not parse still makes a field, holding 0, whereas an element with no value
  // attribute makes none.
  EXPECT_EQ(Int(m, "bad", VariantType::Int32), 0);
  // Unquoted text does not parse as a string, and the field ends up holding the word void, not the
  // text from the file.
  EXPECT_EQ(String(m, "plain"), "void");
  // Just the outermost pair of quotes is stripped, so quotes inside need no escape of their own
  // beyond XML's.
  EXPECT_EQ(String(m, "quoted"), "a \"b\"");
  EXPECT_EQ(m.FindField("novalue", VariantType::Void), nullptr);
  EXPECT_EQ(Int(m, "small", VariantType::Int8), -3);
  const MessageField* two = m.FindField("two", VariantType::Int16);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Count(), 2);
  EXPECT_EQ(Int(m, "two", VariantType::Int16, 0), 1);
  EXPECT_EQ(Int(m, "two", VariantType::Int16, 1), 2);
  EXPECT_EQ(m.FindField("u", VariantType::Void), nullptr);
  EXPECT_EQ(m.FindField("nest", VariantType::Void), nullptr);
  EXPECT_EQ(m.FindField("inner", VariantType::Void), nullptr);
  EXPECT_EQ(Int(m, "lower", VariantType::Int16), 5);
  EXPECT_EQ(m.FindField("ignored", VariantType::Void), nullptr);

  const void* p;
  std::uint32_t n;
  ASSERT_EQ(m.FindData("sub", VariantType::Archive, &p, &n), 0);
  // A nested archive is held as flattened bytes, so reading it means building a second Message
  // from them. The constructor throws if they are malformed.
  const Message sub(p, n);
  EXPECT_EQ(sub.code, 4);
  EXPECT_EQ(Int(sub, "b", VariantType::Bool), 1);

  ASSERT_EQ(m.FindData("va", VariantType::Variant, &p, &n), 0);
  Variant va;
  ASSERT_EQ(va.Unflatten(p, n), 0);
  ASSERT_EQ(va.Type(), VariantType::Archive);
  EXPECT_EQ(Int(va.ToMessage(), "q", VariantType::Int16), 9);

  ASSERT_EQ(m.FindData("var", VariantType::Variant, &p, &n), 0);
  Variant var;
  ASSERT_EQ(var.Unflatten(p, n), 0);
  EXPECT_EQ(var.Type(), VariantType::Float);
  EXPECT_FLOAT_EQ(var.AsFloat(), 2.5f);

  VRect r;
  ASSERT_EQ(m.FindRect(m.FindField("r", VariantType::Rect), 0, &r), 0);
  // An IRect text is accepted for a Rect field and its integers become floats, but the same text
  // in a Vector3 has no conversion and gives zeros.
  EXPECT_EQ(r, (VRect{1, 2, 3, 4}));
  VVector3 v;
  ASSERT_EQ(m.FindVector3(m.FindField("v", VariantType::Vector3), 0, &v), 0);
  EXPECT_EQ(v, (VVector3{0, 0, 0}));
  ASSERT_EQ(m.FindData("id", VariantType::Identity, &p, &n), 0);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(Int(m, "p", VariantType::Pointer), 0);  // 12 is no Pointer text
  ASSERT_EQ(m.FindData("d", VariantType::Double, &p, &n), 0);
  double d;
  std::memcpy(&d, p, 8);
  EXPECT_EQ(d, 0.5);
}

TEST_F(PrefsFiles, ArchiveWritesArraysAndReadsBackTheSame) {
  Message inner;
  inner.code = 3;
  inner.AddString("name", "x");
  Message m;
  m.code = -2;
  m.AddInt16("pair", 1);
  m.AddInt16("pair", 2);
  m.AddMessage("sub", inner);
  m.AddVariant("varArchive", Variant::FromMessage(inner));
  Variant iv;
  iv.SetInt64(1LL << 40);
  m.AddVariant("var", iv);
  std::int8_t small = -7;
  m.AddData("small", VariantType::Int8, &small, 1);
  m.AddData("blob", VariantType::Blob, "zz", 2);  // has no element form

  TiXmlElement e("Archive");
  WriteArchive(m, &e);
  EXPECT_STREQ(e.Attribute("code"), "-2");
  int children = 0;
  for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) ++children;
  // Six fields went in: pair becomes one Array element and the Blob becomes nothing, which leaves
  // five.
  EXPECT_EQ(children, 5);
  const TiXmlElement* pair = nullptr;
  for (const TiXmlElement* c = e.FirstChildElement("Array"); c; c = c->NextSiblingElement("Array"))
    if (std::string(c->Attribute("name")) == "pair") pair = c;
  ASSERT_NE(pair, nullptr);
  const TiXmlElement* first = pair->FirstChildElement();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Value(), "Int16");
  EXPECT_EQ(first->Attribute("name"), nullptr);
  EXPECT_STREQ(first->Attribute("value"), "1");
  ASSERT_NE(first->NextSiblingElement(), nullptr);
  EXPECT_STREQ(first->NextSiblingElement()->Attribute("value"), "2");
  ASSERT_NE(e.FirstChildElement("VariantArchive"), nullptr);
  ASSERT_NE(e.FirstChildElement("Variant"), nullptr);
  EXPECT_STREQ(e.FirstChildElement("Variant")->Attribute("value"), "1099511627776");

  // Reading back from the same element, with no file between, tests the two functions against each
  // other. The Blob is lost, so an archive holding one does not survive the trip whole.
  const Message back = ReadArchive(&e);
  EXPECT_EQ(back.code, -2);
  EXPECT_EQ(Int(back, "pair", VariantType::Int16, 0), 1);
  EXPECT_EQ(Int(back, "pair", VariantType::Int16, 1), 2);
  EXPECT_EQ(Int(back, "small", VariantType::Int8), -7);
  EXPECT_EQ(back.FindField("blob", VariantType::Void), nullptr);
  const void* p;
  std::uint32_t n;
  ASSERT_EQ(back.FindData("sub", VariantType::Archive, &p, &n), 0);
  const Message sub(p, n);
  EXPECT_EQ(sub.code, 3);
  EXPECT_EQ(String(sub, "name"), "x");
  ASSERT_EQ(back.FindData("var", VariantType::Variant, &p, &n), 0);
  Variant var;
  ASSERT_EQ(var.Unflatten(p, n), 0);
  EXPECT_EQ(var.AsInt64(), 1LL << 40);
}

TEST_F(PrefsFiles, FieldWithoutItemsIsAnEmptyArray) {
  // Only a flattened buffer can hold a field without items.
  std::vector<std::uint8_t> b(28 + 28 + 1, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, static_cast<std::uint32_t>(b.size()));
  put(28 + 4, 29);
  // The block is 28 bytes of field header and a 1-byte name, 29 in all, and with the message
  // header the buffer has 57.
  put(28 + 8, 29);
  put(28 + 12, 2);
  put(28 + 16, 0);
  put(28 + 20, static_cast<std::uint32_t>(VariantType::Int16));
  b[28 + 24] = 1;
  b[28 + 28] = 'z';
  const Message m(b.data(), b.size());
  TiXmlElement e("Archive");
  WriteArchive(m, &e);
  const TiXmlElement* a = e.FirstChildElement();
  ASSERT_NE(a, nullptr);
  // A field with no items is written as an Array, as one with two items is; the element then
  // stands empty, and the item type Int16 does not appear in the XML.
  EXPECT_STREQ(a->Value(), "Array");
  EXPECT_STREQ(a->Attribute("name"), "z");
  EXPECT_EQ(a->FirstChildElement(), nullptr);
}

TEST_F(PrefsFiles, EveryTypeSurvivesASaveAndLoad) {
  Preferences table;
  auto define = [&](const std::string& name, const Variant& v) {
    PrefEntry e(name);
    e.value = v;
    table.Define(e);
  };
  Variant dbl;
  dbl.SetDouble(0.5);
  Variant i64;
  i64.SetInt64(-(1LL << 40));
  Variant rect;
  rect.SetRect({0.5f, 1, 2, 3});
  Variant ipt;
  ipt.SetIPoint({-1, 9});
  Variant blob;
  blob.SetBlob("b", 1);
  Message cfg;
  cfg.AddBool("FirstLaunch", false);
  std::int8_t i8 = 100;
  cfg.AddData("Tiny", VariantType::Int8, &i8, 1);
  // Holds the characters that XML has to escape and a quote that is part of the text, which must
  // not end the string early.
  cfg.AddString("Account0", "quote\"d & <tagged>");
  define("Double", dbl);
  define("Int64", i64);
  define("Rect", rect);
  define("IPoint", ipt);
  define("Quoted", Variant("say \"hi\" & <bye>"));
  define("Empty", Variant(""));
  define("Flag", Variant(true));
  define("Blob", blob);
  define("LauncherConfig", Variant::FromMessage(cfg));
  PrefEntry unsaved("Unsaved");
  unsaved.save = false;
  table.Define(unsaved);

  const std::string path = Path("Prefs.xml");
  ASSERT_TRUE(SavePreferences(path, table));
  Preferences back;
  ASSERT_TRUE(LoadPreferences(path, true, back));
  EXPECT_EQ(back.Get("Double").Type(), VariantType::Float);  // 0.500000 reads as a Float
  EXPECT_FLOAT_EQ(back.Get("Double").AsFloat(), 0.5f);
  EXPECT_EQ(back.Get("Int64").AsInt64(), -(1LL << 40));
  EXPECT_TRUE(back.Get("Rect") == rect);
  EXPECT_TRUE(back.Get("IPoint") == ipt);
  EXPECT_EQ(back.Get("Quoted").AsString(), "say \"hi\" & <bye>");
  // An empty string comes back as a String because its quotes are saved with it; that keeps it
  // apart from the Blob's bare empty value, which is dropped on loading.
  EXPECT_EQ(back.Get("Empty").Type(), VariantType::String);
  EXPECT_EQ(back.Get("Empty").AsString(), "");
  EXPECT_TRUE(back.Get("Flag").AsBool());
  EXPECT_FALSE(back.Contains("Blob"));  // written with an empty value, which does not parse
  EXPECT_FALSE(back.Contains("Unsaved"));
  const Message m = back.Get("LauncherConfig").ToMessage();
  EXPECT_EQ(Int(m, "Tiny", VariantType::Int8), 100);  // the element name keeps the type
  EXPECT_EQ(Int(m, "FirstLaunch", VariantType::Bool), 0);
  EXPECT_EQ(String(m, "Account0"), "quote\"d & <tagged>");
}

// Pins the saved text to the last byte: four spaces per level, no XML declaration, no bounds, and
// a field with two items written as an Array.
TEST_F(PrefsFiles, SavedFileShape) {
  Preferences table;
  Message cfg;
  cfg.AddBool("FirstLaunch", false);
  cfg.AddInt16("Pos", 1);
  cfg.AddInt16("Pos", 2);
  PrefEntry a("LauncherConfig");
  a.value = Variant::FromMessage(cfg);
  table.Define(a);
  PrefEntry b("ChatFontSize");
  b.value = Variant(std::int32_t{140});
  table.Define(b);
  const std::string path = Path("Prefs.xml");
  ASSERT_TRUE(SavePreferences(path, table));
  // Storing flattened the list (Pos, FirstLaunch); reading it back reversed it.
  EXPECT_EQ(Read(path),
            "<Root>\n"
            "    <Value name=\"ChatFontSize\" value=\"140\" />\n"
            "    <Archive name=\"LauncherConfig\" code=\"0\">\n"
            "        <Bool name=\"FirstLaunch\" value=\"false\" />\n"
            "        <Array name=\"Pos\">\n"
            "            <Int16 value=\"1\" />\n"
            "            <Int16 value=\"2\" />\n"
            "        </Array>\n"
            "    </Archive>\n"
            "</Root>\n");
}

TEST_F(PrefsFiles, FailedSaveLeavesTheOldFileWhole) {
  const std::string old = "<Root>\n    <Value name=\"A\" value=\"1\" />\n</Root>\n";
  const std::string path = Write("Prefs.xml", old);
  Preferences table;
  PrefEntry e("A");
  e.value = Variant(std::int32_t{2});
  table.Define(e);

  testsupport::FaultyFiles faulty;
  faulty.Fail(testsupport::FileOp::Write, path);
  platform::SetFs(&faulty);
  EXPECT_FALSE(SavePreferences(path, table));
  // The real layer has to come back before the saves below, and before faulty goes out of scope.
  platform::SetFs(nullptr);
  EXPECT_EQ(Read(path), old);

  EXPECT_FALSE(SavePreferences(Path("missing-folder/Prefs.xml"), table));

  // A good save replaces the file and leaves nothing else beside it.
  ASSERT_TRUE(SavePreferences(path, table));
  Preferences back;
  ASSERT_TRUE(LoadPreferences(path, true, back));
  EXPECT_EQ(back.Get("A").AsInt32(), 2);
  // Counts leftovers of the failed save as well as the good one: a forgotten temporary file would
  // make it 2.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(PrefsFiles, DemoDefaultFileDefinesEveryPreference) {
  Preferences table;
  ASSERT_TRUE(LoadPreferences(VELMORA_DEMO_PREFS, true, table));
  struct Expect {
    const char* name;
    VariantType type;
  };
  const Expect plain[] = {
      {"SendDisconnectInfo", VariantType::Bool},       {"ExpansionFlags", VariantType::Int32},
      {"DisplayDriverGUID", VariantType::String},      {"DisplayDeviceGUID", VariantType::String},
      {"DisplayWidth", VariantType::Int32},            {"DisplayHeight", VariantType::Int32},
      {"DisplayBitsPerPixel", VariantType::Int32},     {"DisplayTextureResolution", VariantType::Int32},
      {"DisplayCompressedTextures", VariantType::Int32}, {"DisplayOtherTextureQuality", VariantType::Int32},
      {"DisplayFullscreen", VariantType::Bool},        {"DisplayWBuffer", VariantType::Bool},
      {"GfxDevice", VariantType::String},              {"GUISkin", VariantType::String},
      {"ChatFontName", VariantType::String},           {"ChatFontSize", VariantType::Int32},
      {"ChatFontStyle", VariantType::String},          {"LauncherConfig", VariantType::Archive},
  };
  for (const auto& x : plain) {
    SCOPED_TRACE(x.name);
    ASSERT_TRUE(table.Contains(x.name));
    EXPECT_EQ(table.Get(x.name).Type(), x.type);
  }
  // Together with the loop this makes the list exact: a saved preference added to the demo file
  // must be added to the table above, or the count of 18 no longer matches.
  EXPECT_EQ(table.SavedEntries().size(), std::size(plain));
  const Message cfg = table.Get("LauncherConfig").ToMessage();
  const Expect fields[] = {
      {"FirstLaunch", VariantType::Bool},      {"DisplayXPos", VariantType::Int16},
      {"DisplayYPos", VariantType::Int16},     {"NumAccounts", VariantType::Int16},
      {"SelectedAccount", VariantType::Int16}, {"SelectedCharacter", VariantType::Int16},
      {"SelectedDimension", VariantType::String}, {"PlayIntro", VariantType::Bool},
  };
  for (const auto& x : fields) {
    SCOPED_TRACE(x.name);
    EXPECT_NE(cfg.FindField(x.name, x.type), nullptr);
  }
  EXPECT_EQ(Int(cfg, "FirstLaunch", VariantType::Bool), 1);
  EXPECT_EQ(String(cfg, "SelectedDimension"), "");
  EXPECT_EQ(table.Get("ChatFontName").AsString(), "Verdana");
  EXPECT_EQ(table.Get("ChatFontSize").AsInt32(), 140);
  EXPECT_EQ(table.Get("GUISkin").AsString(), "cd_image\\textures\\archives\\guigfx.uvgi");
  // The bounds hold the settings pages' values in range.
  table.Set("DisplayBitsPerPixel", Variant(std::int32_t{8}));
  EXPECT_EQ(table.Get("DisplayBitsPerPixel").AsInt32(), 16);
  table.Set("DisplayOtherTextureQuality", Variant(std::int32_t{0}));
  EXPECT_EQ(table.Get("DisplayOtherTextureQuality").AsInt32(), 1);

  // A user file saved from it loads back over a fresh copy of the defaults.
  const std::string user = Path("Prefs.xml");
  Message changed = cfg;
  // The old field goes first. AddBool alone would append a second item, true then false, and
  // lookups of the first item would still see true.
  changed.RemoveName("FirstLaunch");
  changed.AddBool("FirstLaunch", false);
  changed.AddString("Account0", "alice");
  table.Set("LauncherConfig", Variant::FromMessage(changed));
  ASSERT_TRUE(SavePreferences(user, table));
  Preferences next;
  ASSERT_TRUE(LoadPreferences(VELMORA_DEMO_PREFS, true, next));
  ASSERT_TRUE(LoadPreferences(user, false, next));
  const Message after = next.Get("LauncherConfig").ToMessage();
  EXPECT_EQ(Int(after, "FirstLaunch", VariantType::Bool), 0);
  EXPECT_EQ(String(after, "Account0"), "alice");
  EXPECT_EQ(next.Get("DisplayBitsPerPixel").AsInt32(), 16);
}

}  // namespace

// TinyXML parses by recursion, one level per element: a file nested 40,000 deep ended the
// launcher, and parsing it took time with the square of the depth. The count before the
// parse must never be below the depth TinyXML would reach, whatever the text hides its
// tags in (attribute values, comments, character data, declarations, UTF-8 sequences that
// TinyXML reads as one character).
std::size_t ParsedDepth(const TiXmlNode* node) {
  // Counts elements below the node and not the node itself: no children gives 0, and a document
  // holding R with one a inside gives 2. It recurses once per level too, so it is meant for small
  // trees.
  std::size_t deepest = 0;
  for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement())
    deepest = std::max(deepest, 1 + ParsedDepth(e));
  return deepest;
}

std::string Repeat(const std::string& piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST_F(PrefsFiles, DeepNestingIsRefusedBeforeParsing) {
  const std::string value = "<Value name=\"A\" value=\"1\"/>";
  // A well-formed file: the root, then n of `open`, closed by n of `close`.
  const auto nest = [&](const std::string& head, const std::string& open, const std::string& close, std::size_t n) {
    // The root adds one level, so n = 255 gives the 256 that still loads and n = 256 gives 257.
    // The Value comes first and is closed at once; it adds nothing to the deepest chain and lets
    // the test see whether anything was loaded.
    return head + "<Root>" + value + Repeat(open, n) + Repeat(close, n) + "</Root>";
  };
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  // The hidden-tag cases nest 300 deep, while a plain count of start and end tags would see each
  // level closed again at once. In the F4 case the lead byte claims four bytes, itself and the
  // first three characters of the end tag, so that tag is read as text; E2 claims three bytes and
  // swallows the first two characters in the same way.
  const Case cases[] = {
      {"256 deep", nest("", "<a>", "</a>", 255), true},
      {"257 deep", nest("", "<a>", "</a>", 256), false},
      {"40000 deep", nest("", "<Archive name=\"x\">", "</Archive>", 40000), false},
      {"many siblings", "<Root>" + Repeat(value, 5000) + "</Root>", true},
      {"end tags in attribute values", nest("", "<a v=\"</a>\" w='</a>'>", "</a>", 300), false},
      {"end tags in comments", nest("", "<a><!--</a>-->", "</a>", 300), false},
      {"end tags in character data", nest("", "<a><![CDATA[</a>]]>", "</a>", 300), false},
      {"end tags in a declaration's version", nest("", "<a><?xml version=\"></a>\"?>", "</a>", 300), false},
      // After a declaration TinyXML reads UTF-8: a lead byte takes the "</a" after it.
      {"end tags inside UTF-8 sequences", nest("<?xml version=\"1.0\"?>", "<a>\xf4</a>", "</a>", 300), false},
      {"a byte-order mark means UTF-8", nest("\xef\xbb\xbf", "<a>\xe2</a>", "</a>", 300), false},
      // Without one, or with another encoding, it reads single bytes: plain end tags.
      {"single bytes before any declaration", nest("", "<a>\xf4</a>", "", 300), true},
      {"declared another encoding", nest("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<a>\xf4</a>", "", 300),
       true},
  };
  std::string logged;
  // The sink holds a reference to logged, so it is taken off again before that string goes out of
  // scope.
  SetErrorLogSink([&](const std::string& line) { logged += line + "\n"; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences table;
    EXPECT_EQ(LoadPreferences(Write("deep.xml", c.text), true, table), c.loads);
    EXPECT_EQ(table.Contains("A"), c.loads);
  }
  // Refused before parsing, so the log says why.
  logged.clear();
  Preferences table;
  // 300 start tags with no end would fail in the parser too, so the false alone proves little; the
  // log line shows that the limit of 256 stopped it. The limit holds in setting mode as in
  // defining mode.
  EXPECT_FALSE(LoadPreferences(Write("deep.xml", Repeat("<a>", 300)), false, table));
  SetErrorLogSink(nullptr);
  EXPECT_NE(logged.find("deep.xml nests its elements more than 256 deep; it is not read"), std::string::npos)
      << logged;
}

// Every lead and continuation byte in every place TinyXML reads text, in both readings:
// the count is never below the depth TinyXML builds (the partial tree of a failed parse
// included).
TEST_F(PrefsFiles, NestingCountIsNeverBelowTinyXmlsOwn) {
  // No head means single-byte reading; a declaration or a byte-order mark switches TinyXML to
  // UTF-8.
  const std::string heads[] = {"", "<?xml version=\"1.0\"?>", "\xef\xbb\xbf"};
  for (const std::string& head : heads)
    for (int b = 0x80; b <= 0xff; ++b) {
      const std::string c(1, static_cast<char>(b));
      // The byte sits in turn in text before an end tag, in a double-quoted and a single-quoted
      // attribute, doubled, at the end of an element name, and on both sides of a child. Forty
      // repeats let a miscount of one per repeat add up.
      const std::string bodies[] = {
          Repeat("<a>" + c + "</a>", 40),         Repeat("<a v=\"" + c + "\"></a>", 40),
          Repeat("<a v='x" + c + "'/></a>", 40),  Repeat("<a>" + c + c + "</a>", 40),
          Repeat("<a" + c + "></a" + c + ">", 40), Repeat("<a>" + c + "<b/>" + c + "</a>", 40),
      };
      for (const std::string& body : bodies) {
        const std::string text = head + "<R>" + body + "</R>";
        TiXmlDocument doc;
        // A text may parse or fail; on failure the elements built so far stay in doc and are
        // measured as well.
        ASSERT_TRUE(ParseXmlText(doc, text) || doc.Error());
        // The count may be too high, which at worst refuses a file, but too low would let a deep
        // file reach the parser.
        EXPECT_GE(XmlNestingDepth(text), ParsedDepth(&doc)) << "byte " << b << " in " << head + body.substr(0, 20);
      }
    }
}
