// SPDX-License-Identifier: MIT
#include "prefs/ArchiveXml.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <tinyxml.h>

#include "platform/Text.h"
#include "prefs/TextScan.h"

namespace {

// Converts Message archives to TinyXML elements and back, and parses XML text under a depth limit.
// WriteArchive hands each field item to WriteItem, and ReadArchive rebuilds them through ReadItem;
// both pairs call each other again for nested archives. The type table gives the element names for
// both directions, so renaming an entry makes files already written unreadable for that type.
// ParseXmlText has XmlNestingDepth measure the text before TinyXML sees it, and that limit also
// bounds how deep ReadArchive recurses on the resulting tree.
struct TypeName {
  VariantType type;
  const char* name;
  std::uint32_t fixedSize;  // 0: counted items
};

// Field types that have an element form; Void, Blob and the reserved codes have none.
constexpr TypeName kTypes[] = {
    {VariantType::Pointer, "Pointer", 4}, {VariantType::Int8, "Int8", 1},
    {VariantType::Int16, "Int16", 2},     {VariantType::Int32, "Int32", 4},
    {VariantType::Int64, "Int64", 8},     {VariantType::Bool, "Bool", 1},
    {VariantType::Float, "Float", 4},     {VariantType::Double, "Double", 8},
    {VariantType::String, "String", 0},   {VariantType::IRect, "IRect", 16},
    {VariantType::IPoint, "IPoint", 8},   {VariantType::Archive, "Archive", 0},
    {VariantType::Rect, "Rect", 16},      {VariantType::Point, "Point", 8},
    {VariantType::Variant, "Variant", 0}, {VariantType::Identity, "Identity", 8},
    {VariantType::Vector3, "Vector3", 12},
};

// Returns null for a type without an element form; WriteArchive leaves such fields out.
const TypeName* ByType(VariantType t) {
  for (const auto& e : kTypes)
    if (e.type == t) return &e;
  return nullptr;
}

// A fixed-size item as a value of its field's type (Void when the bytes do not fit it).
Variant ItemValue(const Message& archive, const MessageField* field, std::int32_t index) {
  Variant v;
  const void* p = nullptr;
  std::uint32_t n = 0;
  if (archive.FindData(field, index, &p, &n) != 0) return v;
  const auto* b = static_cast<const std::uint8_t*>(p);
  // The size must match exactly: an Int32 item of 2 bytes leaves the value Void rather than being
  // widened.
  auto need = [&](std::uint32_t size) { return n == size; };
  switch (field->Type()) {
    case VariantType::Pointer:
      if (need(4)) {
        std::uint32_t a;
        // memcpy works whatever the alignment of the stored bytes.
        std::memcpy(&a, b, 4);
        v.SetPointer(a);
      }
      break;
    case VariantType::Int8:
      if (need(1)) v.SetInt8(static_cast<std::int8_t>(b[0]));
      break;
    case VariantType::Int16:
      if (need(2)) {
        std::int16_t x;
        std::memcpy(&x, b, 2);
        v.SetInt16(x);
      }
      break;
    case VariantType::Int32:
      if (need(4)) {
        std::int32_t x;
        std::memcpy(&x, b, 4);
        v.SetInt32(x);
      }
      break;
    case VariantType::Int64:
      if (need(8)) {
        std::int64_t x;
        std::memcpy(&x, b, 8);
        v.SetInt64(x);
      }
      break;
    case VariantType::Bool:
      if (need(1)) v.SetBool(b[0] != 0);
      break;
    case VariantType::Float:
      if (need(4)) {
        float x;
        std::memcpy(&x, b, 4);
        v.SetFloat(x);
      }
      break;
    case VariantType::Double:
      if (need(8)) {
        double x;
        std::memcpy(&x, b, 8);
        v.SetDouble(x);
      }
      break;
    case VariantType::String: {
      const auto* s = reinterpret_cast<const char*>(b);
      // Text ends at the first NUL, or at the item's size if there is none: the 4 bytes "ab", NUL,
      // "c" give "ab".
      const void* nul = std::memchr(s, 0, n);
      v.SetString(std::string(s, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : n));
      break;
    }
    case VariantType::IRect: {
      VIRect r;
      // For rectangles, points and vectors, the result of the Find call stands in for the size
      // test.
      if (archive.FindIRect(field, index, &r) == 0) v.SetIRect(r);
      break;
    }
    case VariantType::Rect: {
      VRect r;
      if (archive.FindRect(field, index, &r) == 0) v.SetRect(r);
      break;
    }
    case VariantType::IPoint: {
      VIPoint q;
      if (archive.FindIPoint(field, index, &q) == 0) v.SetIPoint(q);
      break;
    }
    case VariantType::Point: {
      VPoint q;
      if (archive.FindPoint(field, index, &q) == 0) v.SetPoint(q);
      break;
    }
    case VariantType::Identity:
      if (need(8)) {
        VIdentity id;
        std::memcpy(&id, b, 8);
        v.SetIdentity(id);
      }
      break;
    case VariantType::Vector3: {
      VVector3 x;
      if (archive.FindVector3(field, index, &x) == 0) v.SetVector3(x);
      break;
    }
    default:
      break;
  }
  return v;
}

void WriteItem(const Message& archive, const MessageField* field, std::int32_t index, const TypeName& type,
               TiXmlElement* container, bool named) {
  // Built on the heap and linked, not copied in: nested archives would be copied once per level.
  auto item = std::make_unique<TiXmlElement>(type.name);
  // Items inside an Array carry no name; ReadArchive gives them the name of the Array.
  if (named) item->SetAttribute("name", field->Name());
  const void* p = nullptr;
  std::uint32_t n = 0;
  if (field->Type() == VariantType::Archive) {
    // An item that cannot be read is dropped, and the unique_ptr frees its unlinked element.
    if (archive.FindData(field, index, &p, &n) != 0) return;
    WriteArchive(Message(p, n), item.get());
  } else if (field->Type() == VariantType::Variant) {
    if (archive.FindData(field, index, &p, &n) != 0) return;
    Variant inner;
    inner.Unflatten(p, n);
    if (inner.Type() == VariantType::Archive) {
      // A variant holding an archive has nested fields instead of a value text. Its own element
      // name lets ReadItem tell it from a plain Archive and wrap it in a variant again.
      item->SetValue("VariantArchive");
      WriteArchive(inner.ToMessage(), item.get());
    } else {
      std::string text;
      inner.ToText(text);
      item->SetAttribute("value", text);
    }
  } else {
    std::string text;
    ItemValue(archive, field, index).ToText(text);
    item->SetAttribute("value", text);
  }
  // LinkEndChild takes ownership, hence release.
  container->LinkEndChild(item.release());
}

void ReadItem(Message& archive, const std::string& fieldName, const TiXmlElement* element) {
  const char* kind = element->Value();
  // Tested before the table lookup, because the table also lists Archive, and that path wants a
  // value attribute an archive element does not have.
  if (platform::EqualsNoCase(kind, "Archive")) {
    archive.AddMessage(fieldName, ReadArchive(element));
    return;
  }
  if (platform::EqualsNoCase(kind, "VariantArchive")) {
    archive.AddVariant(fieldName, Variant::FromMessage(ReadArchive(element)));
    return;
  }
  const TypeName* type = nullptr;
  for (const auto& e : kTypes)
    if (platform::EqualsNoCase(kind, e.name)) type = &e;
  // An unknown element name adds nothing, and neither does a known one without a value.
  if (!type) return;
  const char* text = element->Attribute("value");
  if (!text) return;
  Variant v;
  v.FromText(text);  // a text of no form leaves Void, which converts to the zero value
  const std::string& name = fieldName;
  // The element name decides the stored type, and the parsed text is converted to it. Where
  // AddData is used, the size given must match both the local variable and what ItemValue expects,
  // or the field will not read back.
  switch (type->type) {
    case VariantType::Pointer: {
      const std::uint32_t a = v.AsPointer();
      archive.AddData(name, type->type, &a, 4);
      break;
    }
    case VariantType::Int8: {
      const std::int8_t x = v.AsInt8();
      archive.AddData(name, type->type, &x, 1);
      break;
    }
    case VariantType::Int16:
      archive.AddInt16(name, v.AsInt16());
      break;
    case VariantType::Int32: {
      const std::int32_t x = v.AsInt32();
      archive.AddData(name, type->type, &x, 4);
      break;
    }
    case VariantType::Int64: {
      const std::int64_t x = v.AsInt64();
      archive.AddData(name, type->type, &x, 8);
      break;
    }
    case VariantType::Bool:
      archive.AddBool(name, v.AsBool());
      break;
    case VariantType::Float: {
      const float x = v.AsFloat();
      archive.AddData(name, type->type, &x, 4);
      break;
    }
    case VariantType::Double: {
      const double x = v.AsDouble();
      archive.AddData(name, type->type, &x, 8);
      break;
    }
    case VariantType::String:
      archive.AddString(name, v.AsString());
      break;
    case VariantType::IRect: {
      const VIRect x = v.AsIRect();
      // The struct's raw bytes become the item, so its layout is part of the stored data. The same
      // holds for the other rectangles, points, identities and vectors below.
      archive.AddData(name, type->type, &x, 16);
      break;
    }
    case VariantType::Rect: {
      const VRect x = v.AsRect();
      archive.AddData(name, type->type, &x, 16);
      break;
    }
    case VariantType::IPoint: {
      const VIPoint x = v.AsIPoint();
      archive.AddData(name, type->type, &x, 8);
      break;
    }
    case VariantType::Point: {
      const VPoint x = v.AsPoint();
      archive.AddData(name, type->type, &x, 8);
      break;
    }
    case VariantType::Identity: {
      const VIdentity x = v.AsIdentity();
      archive.AddData(name, type->type, &x, 8);
      break;
    }
    case VariantType::Vector3: {
      const VVector3 x = v.AsVector3();
      archive.AddData(name, type->type, &x, 12);
      break;
    }
    case VariantType::Variant:
      // Here the value keeps whatever type FromText recognised, instead of being converted to one
      // fixed type.
      archive.AddVariant(name, v);
      break;
    default:
      break;
  }
}

}  // namespace

// A field with one Int32 named w becomes an Int32 element named w; with three, an Array named w
// holding three unnamed Int32 elements. A field with no items gives an empty Array, which
// ReadArchive turns into no field at all.
void WriteArchive(const Message& archive, TiXmlElement* element) {
  element->SetAttribute("code", std::to_string(archive.code));
  for (int i = 0; i < archive.CountFields(); ++i) {
    const MessageField* field = archive.FieldAt(i);
    const TypeName* type = ByType(field->Type());
    if (!type) continue;
    const bool single = field->Count() == 1;
    std::unique_ptr<TiXmlElement> array;
    if (!single) {
      array = std::make_unique<TiXmlElement>("Array");
      array->SetAttribute("name", field->Name());
    }
    // The array is linked to the parent after its items are in, so until then the unique_ptr owns
    // it.
    TiXmlElement* container = single ? element : array.get();
    for (std::int32_t k = 0; k < field->Count(); ++k) WriteItem(archive, field, k, *type, container, single);
    if (array) element->LinkEndChild(array.release());
  }
}

// Accepts what WriteArchive produces and skips what it does not know: children without a name are
// passed over, and a missing or unreadable code counts as 0.
Message ReadArchive(const TiXmlElement* element) {
  Message archive;
  std::int32_t code = 0;
  std::size_t used;
  if (const char* c = element->Attribute("code"))
    if (!prefs_text::ScanInt32(c, &code, &used)) code = 0;
  archive.code = code;
  for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const char* name = child->Attribute("name");
    if (!name) continue;
    if (platform::EqualsNoCase(child->Value(), "Array")) {
      // The items take the Array's name. An Array directly inside another is ignored, since fields
      // do not nest that way.
      for (const TiXmlElement* item = child->FirstChildElement(); item; item = item->NextSiblingElement())
        if (!platform::EqualsNoCase(item->Value(), "Array")) ReadItem(archive, name, item);
    } else {
      ReadItem(archive, name, child);
    }
  }
  return archive;
}

namespace {

// TinyXML's own steps, so the count below walks the text exactly as the parser will.
struct TinyXmlSteps : TiXmlBase {
  static const char* Blank(const char* p, TiXmlEncoding e) { return SkipWhiteSpace(p, e); }
  static const char* Name(const char* p, TiXmlEncoding e) {
    TIXML_STRING name;
    return ReadName(p, &name, e);
  }
  // Bytes from 127 up count as letters, so a name that begins with a UTF-8 sequence (0xC3, say)
  // opens an element.
  static bool Alpha(unsigned char c) { return c >= 127 || std::isalpha(c); }
};

bool StartsWith(const char* p, const char* tag) { return std::strncmp(p, tag, std::strlen(tag)) == 0; }

bool StartsWithNoCase(const char* p, const char* tag) {
  // p may be shorter than the tag: its closing NUL differs from the tag's next character and ends
  // the comparison.
  for (; *tag; ++p, ++tag)
    if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*tag))) return false;
  return true;
}

// Parses one piece with a throwaway node to learn where TinyXML would go on. Used for nodes
// without children, so it adds no recursion; with no document given, errors show just as a null
// result.
template <typename Node, typename... Args>
const char* Skip(const char* p, TiXmlEncoding e, Args... args) {
  Node node(args...);
  return node.Parse(p, nullptr, e);
}

}  // namespace

// Counts open elements in a loop instead of recursing, so deep input cannot exhaust the stack
// here. An element a around b around a self-closed c gives 3. Text that breaks off or is malformed
// gives the deepest level reached so far.
std::size_t XmlNestingDepth(std::string text) {
  // TinyXML steps over a UTF-8 lead byte's whole sequence, past a NUL: room for that.
  text.append(16, '\0');
  // Single bytes until a byte-order mark or the document's first declaration says UTF-8,
  // as TinyXML decides.
  TiXmlEncoding e = StartsWith(text.c_str(), "\xef\xbb\xbf") ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
  std::size_t depth = 0, deepest = 0;
  // Where TinyXML gives up its parse ends, so stopping there (or going on) counts no less.
  const char* p = TinyXmlSteps::Blank(text.c_str(), e);
  while (p && *p) {
    if (*p != '<') {
      if (depth == 0) break;  // a document holds nothing else
      p = Skip<TiXmlText>(p, e, "");
    } else if (depth > 0 && StartsWith(p, "</")) {
      // TinyXML stops when the name does not match; where it matches, it ends at the '>'.
      p = std::strchr(p, '>');
      if (p) ++p;
      // Cannot wrap below zero, because this branch is taken only with depth above 0.
      --depth;
    } else if (StartsWithNoCase(p, "<?xml")) {
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, e);
      const char* named = declaration.Encoding();
      // Just the first declaration outside elements counts, and only without a byte-order mark:
      // once e is set, later ones change nothing. No encoding, or a name starting with UTF-8 or
      // UTF8, means UTF-8; other names mean single bytes.
      if (depth == 0 && e == TIXML_ENCODING_UNKNOWN)
        e = !*named || StartsWithNoCase(named, "UTF-8") || StartsWithNoCase(named, "UTF8") ? TIXML_ENCODING_UTF8
                                                                                            : TIXML_ENCODING_LEGACY;
    } else if (StartsWith(p, "<!--")) {
      p = Skip<TiXmlComment>(p, e);
    } else if (StartsWith(p, "<![CDATA[")) {
      p = Skip<TiXmlText>(p, e, "");
    } else if (TinyXmlSteps::Alpha(static_cast<unsigned char>(p[1])) || p[1] == '_') {
      p = TinyXmlSteps::Name(TinyXmlSteps::Blank(p + 1, e), e);
      // Counted on opening, so an element that closes itself is one level too: at depth 2 it makes
      // the deepest 3 before depth drops back to 2.
      deepest = std::max(deepest, ++depth);
      while (p && *p) {
        p = TinyXmlSteps::Blank(p, e);
        if (!p || !*p) break;
        if (*p == '/') {
          // A slash without '>' is an error at which TinyXML gives up, so no deeper element can
          // follow.
          if (p[1] != '>') return deepest;
          p += 2;
          --depth;
          break;
        }
        // Leaves depth raised: the outer loop now walks the content until the closing tag lowers
        // it.
        if (*p == '>') {
          ++p;
          break;
        }
        // A malformed attribute can give null, which ends both loops.
        p = Skip<TiXmlAttribute>(p, e);
      }
    } else {
      p = Skip<TiXmlUnknown>(p, e);
    }
    if (p) p = TinyXmlSteps::Blank(p, e);
  }
  return deepest;
}

// Returns false both for text that is too deep and for text TinyXML rejects. In the first case doc
// has not been touched, so its error state says nothing about the reason.
bool ParseXmlText(TiXmlDocument& doc, std::string text) {
  // A run longer than any UTF-8 sequence leaves TinyXML nowhere to go but a NUL.
  constexpr std::size_t kGuardBytes = 16;
  // Has to come before the parse, which reads this same buffer; text is a private copy, so the
  // caller's string does not change.
  text.append(kGuardBytes, '\0');
  // TinyXML parses by recursion, one level per element, and its time grows with the
  // square of the depth: a deep file would end the launcher before it is read.
  if (XmlNestingDepth(text) > kMaxXmlDepth) return false;
  doc.Parse(text.data(), nullptr, TIXML_DEFAULT_ENCODING);
  return !doc.Error();
}
