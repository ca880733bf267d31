// SPDX-License-Identifier: MIT
// Main.cfg, the legacy settings file, imported into a table that holds the launcher's
// default entries with their bounds.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "prefs/Preferences.h"
#include "settings/MainCfgImport.h"

namespace {

// A bound left out arrives as a default Variant of type Void, and the type alone decides whether
// the entry has that bound, so a minimum of 0 or false would still count.
void Define(Preferences& table, const char* name, Variant value, Variant min = Variant(), Variant max = Variant()) {
  PrefEntry e(name);
  e.value = value;
  e.hasMin = min.Type() != VariantType::Void;
  e.hasMax = max.Type() != VariantType::Void;
  e.min = min;
  e.max = max;
  table.Define(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  // The sandbox is shared between inputs; without the reset, files from the previous one would
  // still be there.
  box.files.Reset();
  box.files.Put(box.Prefs() + "Main.cfg", fuzz::Text(data, size));
  // Planted so that the check after the import has a file to find gone.
  box.files.Put(box.Data() + "VelmoraLauncher.prefs", "old");

  // A fresh table for each input, so no imported value carries over to the next.
  Preferences table;
  Define(table, "DisplayBitsPerPixel", Variant(std::int32_t{32}), Variant(std::int32_t{16}), Variant(std::int32_t{32}));
  Define(table, "DisplayHeight", Variant(std::int32_t{768}), Variant(std::int32_t{480}), Variant(std::int32_t{4320}));
  Define(table, "DisplayWidth", Variant(std::int32_t{1024}), Variant(std::int32_t{640}), Variant(std::int32_t{7680}));
  Define(table, "ChatFontSize", Variant(std::int32_t{10}), Variant(std::int32_t{6}), Variant(std::int32_t{40}));
  Define(table, "GfxDevice", Variant(std::string("")));
  Define(table, "GUISkin", Variant(std::string("Default")));
  Define(table, "ChatFontStyle", Variant(std::string("Regular")));
  Define(table, "ChatFontName", Variant(std::string("Verdana")));
  Define(table, "DisplayWBuffer", Variant(false));
  Define(table, "DisplayFullscreen", Variant(true));

  ImportMainCfg(table, box.Prefs(), box.Data());
  fuzz::Check(box.files.Get(box.Prefs() + "Main.cfg") == nullptr, "Main.cfg is imported once");
  fuzz::Check(box.files.Get(box.Data() + "VelmoraLauncher.prefs") == nullptr, "the old launcher prefs go");
  // The default of 1024 passes when the input sets no width. For a width of 100, the check accepts
  // either a kept default or a value raised to 640, but not 100 itself.
  fuzz::Check(table.Get("DisplayWidth").AsInt32() >= 640 && table.Get("DisplayWidth").AsInt32() <= 7680,
              "an imported value keeps its bounds");
  return 0;
}
