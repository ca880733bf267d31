// SPDX-License-Identifier: MIT
// A preference file (Prefs.xml, MainPrefs.xml) as a patch or another program left it:
// load it as the default file and as the user's, save the table, and what was saved must
// load again and save to the same text. The nesting count taken before parsing is never
// below the depth TinyXML builds (a seed nests deeper than the limit, so inputs are large
// enough to reach it).
#include <algorithm>
#include <cstdint>
#include <string>

#include <tinyxml.h>

#include "FuzzSupport.h"
#include "prefs/ArchiveXml.h"
#include "prefs/Preferences.h"

namespace {

std::size_t ParsedDepth(const TiXmlNode* node) {
  std::size_t deepest = 0;
  for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement())
    deepest = std::max(deepest, 1 + ParsedDepth(e));
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  box.files.Reset();
  const std::string file = box.Prefs() + "Prefs.xml";
  const std::string saved = box.Prefs() + "Saved.xml";
  const std::string text = fuzz::Text(data, size);
  box.files.Put(file, text);
  {
    TiXmlDocument doc;
    if (ParseXmlText(doc, text) || doc.Error())
      fuzz::Check(ParsedDepth(&doc) <= XmlNestingDepth(text), "TinyXML nests no deeper than counted");
  }

  Preferences table;
  if (!LoadPreferences(file, true, table)) return 0;
  // The user's file over the defaults it just defined: only values of defined entries change.
  LoadPreferences(file, false, table);
  if (!SavePreferences(saved, table)) return 0;  // an archive that does not unflatten keeps the old file

  // A number beyond a float's range reads as infinity, which is written as "inf" and
  // does not read back: the first reload may drop such an entry. From then on a saved
  // file must load and save to the same text.
  Preferences back;
  fuzz::Check(LoadPreferences(saved, true, back), "a saved preference file loads");
  fuzz::Check(SavePreferences(saved, back), "a loaded saved file saves");
  const std::string second = *box.files.Get(saved);
  Preferences again;
  fuzz::Check(LoadPreferences(saved, true, again), "a twice saved preference file loads");
  fuzz::Check(SavePreferences(saved, again), "a twice loaded file saves");
  fuzz::Check(*box.files.Get(saved) == second, "load and save of a saved file gives the same text");
  return 0;
}
