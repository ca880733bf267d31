// SPDX-License-Identifier: MIT
#include "supporttool/Scrubber.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <tinyxml.h>

#include "platform/Text.h"
#include "prefs/ArchiveXml.h"
#include "prefs/Variant.h"

namespace support {

namespace {

// "Account0", "account12": the fields the main window stores its account list in.
bool IsAccountField(const char* name) {
  // "Account" is 7 letters long, and at least one digit and nothing else must follow: "Account"
  // and "Account1x" are both refused. A null name, from an element without that attribute, is
  // refused too.
  if (!name || !platform::StartsWithNoCase(name, "Account")) return false;
  const char* digits = name + 7;
  if (!*digits) return false;
  for (const char* p = digits; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

void ScrubNode(TiXmlNode* node, Scrubber& scrubber) {
  for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    if (TiXmlElement* e = child->ToElement()) {
      if (IsAccountField(e->Attribute("name")) && e->Attribute("value")) {
        // The attribute holds a Variant in its text form, so the name is decoded, replaced and
        // encoded again to keep the field readable. ScrubPrefsXml has already collected the names,
        // so AddAccount only looks up the number here.
        Variant v;
        if (v.FromText(e->Attribute("value"))) {
          const std::string name = v.AsString();
          if (!name.empty()) {
            Variant placeholder;
            placeholder.SetString("<account " + std::to_string(scrubber.AddAccount(name)) + ">");
            std::string text;
            placeholder.ToText(text);
            e->SetAttribute("value", text.c_str());
          }
        }
      }
      // A "name" is a key the launcher chose, and the file must still read back.
      for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (std::string(a->Name()) != "name") a->SetValue(scrubber.Scrub(a->Value()).c_str());
      ScrubNode(e, scrubber);
    } else if (child->ToText() || child->ToComment()) {
      child->SetValue(scrubber.Scrub(child->Value()).c_str());
    }
  }
}

}  // namespace

bool IsNameCharacter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_';
}

void Scrubber::Add(const std::string& text, const std::string& replacement, bool wholeName) {
  if (text.empty()) return;
  // Secrets are kept in lower case, and Scrub searches a lower-case copy of the text, which is how
  // letter case is ignored. The same text may be stored twice, once as a name and once as a
  // password, because the two match by different rules.
  const std::string lower = platform::ToLower(text);
  for (const Secret& s : m_secrets)
    if (s.lower == lower && s.wholeName == wholeName) return;
  m_secrets.push_back({lower, replacement, wholeName});
  // Scrub takes the first secret that fits, so longer ones must come first: with the passwords
  // "sun" and "sunrise", the text "sunrise" would otherwise keep its "rise". Equal lengths stay in
  // the order they were added.
  std::stable_sort(m_secrets.begin(), m_secrets.end(),
                   [](const Secret& a, const Secret& b) { return a.lower.size() > b.lower.size(); });
}

int Scrubber::AddAccount(const std::string& name) {
  const std::string lower = platform::ToLower(name);
  // The number is read back out of the replacement: "<account " is 9 characters, so atoi starts at
  // the digits and stops at ">". This offset and the text built below must change together.
  for (const Secret& s : m_secrets)
    if (s.lower == lower && s.wholeName) return std::atoi(s.replacement.c_str() + 9);
  if (name.empty()) return 0;
  const int n = static_cast<int>(++m_accounts);
  Add(name, "<account " + std::to_string(n) + ">", true);
  return n;
}

// A password is a secret wherever it stands, even inside a word.
void Scrubber::AddPassword(const std::string& password) { Add(password, "<password>", false); }

std::string Scrubber::Scrub(const std::string& text) const {
  if (m_secrets.empty()) return text;
  // Positions found in the lower-case copy are used to cut the original text, so ToLower must keep
  // the number of bytes.
  const std::string lower = platform::ToLower(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = 0; at < lower.size();) {
    const Secret* hit = nullptr;
    for (const Secret& s : m_secrets) {
      if (lower.compare(at, s.lower.size(), s.lower) != 0) continue;
      const std::size_t after = at + s.lower.size();
      // With the account "anna", "anna's" is replaced because a quote ends a name, while "joanna"
      // is left alone. Passwords skip this test.
      if (s.wholeName && ((at > 0 && IsNameCharacter(text[at - 1])) || (after < text.size() && IsNameCharacter(text[after]))))
        continue;
      hit = &s;
      break;
    }
    if (!hit) {
      ++at;
      continue;
    }
    // For "hi anna!" the hit is at 3: "hi " is copied, the replacement is added, and both at and
    // copied move to 7. The append after the loop then brings the "!", or nothing when a hit ended
    // the text.
    out.append(text, copied, at - copied);
    out += hit->replacement;
    at += hit->lower.size();
    copied = at;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::optional<std::string> ScrubPrefsXml(const std::string& xml, Scrubber& scrubber) {
  TiXmlDocument doc;
  // This comes before any name is collected, so a text that cannot be read leaves the scrubber as
  // it was.
  if (!ParseXmlText(doc, xml) || !doc.RootElement()) return std::nullopt;
  // Names first, so every later mention of any of them is found.
  struct Collect {
    static void Names(const TiXmlNode* node, Scrubber& s) {
      for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        Variant v;
        if (IsAccountField(e->Attribute("name")) && e->Attribute("value") && v.FromText(e->Attribute("value")) &&
            !v.AsString().empty())
          s.AddAccount(v.AsString());
        Names(e, s);
      }
    }
  };
  // This needs a pass of its own: a name may be mentioned in an attribute or comment that stands
  // before the field which stores it, and a single walk would let that mention through.
  Collect::Names(&doc, scrubber);
  ScrubNode(&doc, scrubber);
  // The values were scrubbed in the tree; the printed text is not touched again, so its
  // markup and entities stay as printed.
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return std::string(printer.CStr());
}

void AddNoLaunchSecrets(const std::string& text, Scrubber& scrubber) {
  for (const std::string& line : platform::TextLines(text)) {
    // The two letters must stand at the very start of the line in upper case; the rest of the line
    // is the value. A bare "UN" or "PW" gives an empty text, which adds no secret.
    if (line.compare(0, 2, "UN") == 0) scrubber.AddAccount(line.substr(2));
    if (line.compare(0, 2, "PW") == 0) scrubber.AddPassword(line.substr(2));
  }
}

}  // namespace support
