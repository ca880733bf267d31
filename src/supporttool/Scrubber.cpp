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
      for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        a->SetValue(scrubber.Scrub(a->Value()).c_str());
      ScrubNode(e, scrubber);
    } else if (child->ToText() || child->ToComment()) {
      child->SetValue(scrubber.Scrub(child->Value()).c_str());
    }
  }
}

}  // namespace

void Scrubber::Add(const std::string& text, const std::string& replacement) {
  if (text.empty()) return;
  for (const Secret& s : m_secrets)
    if (platform::ToLower(s.text) == platform::ToLower(text)) return;
  m_secrets.push_back({text, replacement});
  std::stable_sort(m_secrets.begin(), m_secrets.end(),
                   [](const Secret& a, const Secret& b) { return a.text.size() > b.text.size(); });
}

int Scrubber::AddAccount(const std::string& name) {
  for (const Secret& s : m_secrets)
    if (platform::ToLower(s.text) == platform::ToLower(name) && s.replacement.compare(0, 9, "<account ") == 0)
      return std::atoi(s.replacement.c_str() + 9);
  const int n = static_cast<int>(++m_accounts);
  Add(name, "<account " + std::to_string(n) + ">");
  return n;
}

void Scrubber::AddPassword(const std::string& password) { Add(password, "<password>"); }

std::string Scrubber::Scrub(const std::string& text) const {
  std::string out = text;
  for (const Secret& s : m_secrets) {
    const std::string needle = platform::ToLower(s.text);
    std::string lower = platform::ToLower(out);
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = lower.find(needle, from)) != std::string::npos; from = at + needle.size())
      next += out.substr(from, at - from) + s.replacement;
    if (from == 0) continue;
    next += out.substr(from);
    out = std::move(next);
  }
  return out;
}

std::optional<std::string> ScrubPrefsXml(const std::string& xml, Scrubber& scrubber) {
  TiXmlDocument doc;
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
  Collect::Names(&doc, scrubber);
  ScrubNode(&doc, scrubber);
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return scrubber.Scrub(printer.CStr());
}

void AddNoLaunchSecrets(const std::string& text, Scrubber& scrubber) {
  for (const std::string& line : platform::TextLines(text)) {
    if (line.compare(0, 2, "UN") == 0) scrubber.AddAccount(line.substr(2));
    if (line.compare(0, 2, "PW") == 0) scrubber.AddPassword(line.substr(2));
  }
}

}  // namespace support
