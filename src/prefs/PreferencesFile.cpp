// SPDX-License-Identifier: MIT
// Loading and saving the preference files.
#include <memory>
#include <stdexcept>
#include <string>

#include <tinyxml.h>

#include "common/ErrorLog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "prefs/ArchiveXml.h"
#include "prefs/Preferences.h"
#include "prefs/TextScan.h"

namespace {

// TinyXML's own file loader folds CR LF and lone CR into LF before parsing; do the same.
std::string FoldLineEnds(const std::string& in) {
  if (in.find('\r') == std::string::npos) return in;
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

void LoadValue(const TiXmlElement* e, const char* name, bool defining, Preferences& table) {
  const char* text = e->Attribute("value");
  if (!text) return;
  PrefEntry entry(name);
  if (!entry.value.FromText(text)) return;
  if (!defining) {
    table.Set(name, entry.value);
    return;
  }
  if (const char* min = e->Attribute("min"))
    if (entry.min.FromText(min)) entry.hasMin = true;
  if (const char* max = e->Attribute("max"))
    if (entry.max.FromText(max)) entry.hasMax = true;
  table.Define(entry);
}

void LoadArchive(const TiXmlElement* e, const char* name, bool defining, Preferences& table) {
  Message loaded = ReadArchive(e);
  if (defining) {
    PrefEntry entry(name);
    entry.value = Variant::FromMessage(loaded);
    table.Define(entry);
    return;
  }
  // Fields that the default archive has and the user's lacks come in with their first
  // item, so a newer default file reaches users whose file predates it.
  const Message defaults = table.Get(name).ToMessage();
  for (int i = 0; i < defaults.CountFields(); ++i) {
    const MessageField* field = defaults.FieldAt(i);
    const std::string fieldName = field->Name();
    if (loaded.FindField(fieldName, VariantType::Void)) continue;
    const void* data;
    std::uint32_t size;
    if (defaults.FindData(field, 0, &data, &size) != 0) continue;
    // Keep the field's own item layout, so a counted String stays counted.
    loaded.AddData(fieldName, field->Type(), data, size, field->ItemSize() != 0);
  }
  table.Set(name, Variant::FromMessage(loaded));
}

}  // namespace

bool LoadPreferences(const std::string& path, bool defining) {
  return LoadPreferences(path, defining, Preferences::Instance());
}

bool LoadPreferences(const std::string& path, bool defining, Preferences& table) {
  const std::optional<std::string> bytes = platform::Fs().ReadFile(path);
  if (!bytes) return false;
  TiXmlDocument doc(path.c_str());
  if (!ParseXmlText(doc, FoldLineEnds(*bytes))) {
    // Refused before parsing: TinyXML saw nothing, so it has no error of its own.
    if (!doc.Error())
      LogError("Preference file " + path + " nests its elements more than " + std::to_string(kMaxXmlDepth) +
               " deep; it is not read");
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return false;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* name = e->Attribute("name");
    if (!name) continue;
    if (platform::EqualsNoCase(e->Value(), "Value"))
      LoadValue(e, name, defining, table);
    else if (platform::EqualsNoCase(e->Value(), "Archive"))
      LoadArchive(e, name, defining, table);
  }
  return true;
}

bool SavePreferences(const std::string& path) { return SavePreferences(path, Preferences::Instance()); }

bool SavePreferences(const std::string& path, const Preferences& table) {
  TiXmlDocument doc;
  auto* root = new TiXmlElement("Root");
  doc.LinkEndChild(root);
  try {
    for (const PrefEntry& entry : table.SavedEntries()) {
      if (!entry.save) continue;
      std::unique_ptr<TiXmlElement> e;
      if (entry.value.Type() == VariantType::Archive) {
        e = std::make_unique<TiXmlElement>("Archive");
        e->SetAttribute("name", entry.name);
        WriteArchive(entry.value.ToMessage(), e.get());
      } else {
        e = std::make_unique<TiXmlElement>("Value");
        e->SetAttribute("name", entry.name);
        std::string text;
        entry.value.ToText(text);
        e->SetAttribute("value", text);
      }
      root->LinkEndChild(e.release());
    }
  } catch (const std::invalid_argument&) {
    // A stored archive that does not unflatten: writing a partial file would lose the
    // user's settings, so keep the old file and report the failure.
    return false;
  }
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  // Through a temporary file renamed over the old one: a failed or interrupted save
  // leaves the previous file whole.
  return platform::Fs().WriteFileAtomic(path, printer.Str());
}
