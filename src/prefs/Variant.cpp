// SPDX-License-Identifier: MIT
#include "prefs/Variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Text.h"
#include "prefs/Bytes.h"
#include "prefs/Message.h"
#include "prefs/TextScan.h"

namespace {

using platform::EqualsNoCase;
using prefs_text::FormatFloat;
using prefs_text::ScanFloat;
using prefs_text::ScanInt32;
using prefs_text::ScanInt64;
using prefs_text::ScanUInt32;

// Holds one value of a changing type and converts, compares, prints, parses and flattens it. The
// type tag says where the value lives: numbers and pointers in the 64-bit slot, text in m_text,
// and shapes, blobs, archives and nested variants as raw bytes in m_block. Each setter clears the
// old value before storing the new one, so tag and storage agree, and the As readers and
// comparisons rely on that. ToText and FromText are the readable path, Flatten and Unflatten the
// binary one; messages and nested variants are stored already flattened.
bool IsSmallInt(VariantType t) {
  return t == VariantType::Pointer || t == VariantType::Int8 || t == VariantType::Int16 ||
         t == VariantType::Int32;
}

// Pointer is left out although it shares the slot layout of the small integers, so operator==
// never matches a pointer with a number.
bool IsNumeric(VariantType t) {
  return t == VariantType::Int8 || t == VariantType::Int16 || t == VariantType::Int32 ||
         t == VariantType::Int64 || t == VariantType::Bool || t == VariantType::Float ||
         t == VariantType::Double;
}

bool IsFloating(VariantType t) { return t == VariantType::Float || t == VariantType::Double; }

// The bytes a slot type's payload takes when flattened; 0 for the other types.
std::size_t SlotBytes(VariantType t) {
  // Int8 and Int16 also take four bytes, because they are kept widened to 32 bits in the slot and
  // flattened that way.
  if (IsSmallInt(t) || t == VariantType::Float) return 4;
  if (t == VariantType::Int64 || t == VariantType::Double) return 8;
  return t == VariantType::Bool ? 1 : 0;
}

bool IsBlockType(VariantType t) {
  // Works on the raw type codes, so it depends on the numeric values of the enumerators;
  // renumbering them would change which types Unflatten accepts as shapes.
  const auto c = static_cast<std::uint32_t>(t);
  return (c >= 10 && c <= 12) || (c >= 16 && c <= 21);
}

// The fixed block size of the shape types; 0 for the counted block types.
std::size_t ShapeSize(VariantType t) {
  // These sizes must equal the byte counts the shape setters pass to SetBlockType, since
  // FlattenedSize reports them while Flatten copies the block itself.
  switch (t) {
    case VariantType::IRect:
    case VariantType::Rect:
      return 16;
    case VariantType::IPoint:
    case VariantType::Point:
    case VariantType::Identity:
      return 8;
    case VariantType::Vector3:
      return 12;
    default:
      return 0;
  }
}

// Float to integer truncates toward zero; out-of-range values saturate and NaN gives 0,
// where a plain cast would be undefined.
// A Float's value from the low 32 bits of its slot.
float FloatOf(std::uint64_t slot) {
  float f;
  // The cast drops the upper half of the slot, and memcpy reinterprets the remaining bits without
  // breaking the aliasing rules.
  const auto bits = static_cast<std::uint32_t>(slot);
  std::memcpy(&f, &bits, 4);
  return f;
}

template <typename Int>
Int Truncate(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are tested before the cast, which is undefined for values that do not fit. 3.9
  // gives 3, -3.9 gives -3, and 1e10 as a 32-bit integer gives 2147483647.
  if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  // For 64 bits the maximum rounds up to 2^63 as a double, so the test must be >= : a value of
  // exactly 2^63 would not fit the cast below.
  if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

using prefs_bytes::GetU32;
using prefs_bytes::PutU32;
using prefs_bytes::ReadPod;

// Fills from the last digit backwards, four bits at a time, and always gives eight digits: 0x1A2B
// becomes "00001A2B".
std::string HexAddress(std::uint32_t a) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, a >>= 4) s[static_cast<std::size_t>(i)] = digits[a & 15];
  return s;
}

// One literal-and-conversion pattern, matched the way sscanf does: literals must match
// exactly, numbers may be preceded by blanks, and the result counts the filled numbers.
// Text after the last conversion is not checked.
enum class Conv { Float, Int, UInt, Hex };

int ScanPattern(const std::string& text, const char* literalHead, const Conv* convs, int n,
                void* const* outs) {
  std::size_t pos = 0;
  const std::size_t headLen = std::strlen(literalHead);
  // A text shorter than the head compares unequal, so headLen is a valid offset from here on.
  if (text.compare(0, headLen, literalHead) != 0) return 0;
  pos = headLen;
  int filled = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // The comma must follow the previous number directly, while blanks after it are skipped by
      // the scanner: "Point(1, 2)" matches, "Point(1 ,2)" stops after one number.
      if (pos >= text.size() || text[pos] != ',') return filled;
      ++pos;
    }
    std::size_t used = 0;
    // The scanners read from the start of a string and report used relative to it, so each number
    // gets its own tail and pos advances by used.
    const std::string rest = text.substr(pos);
    bool ok = false;
    switch (convs[i]) {
      case Conv::Float:
        ok = ScanFloat(rest, static_cast<float*>(outs[i]), &used);
        break;
      case Conv::Int:
        ok = ScanInt32(rest, static_cast<std::int32_t*>(outs[i]), &used);
        break;
      case Conv::UInt:
        ok = ScanUInt32(rest, static_cast<std::uint32_t*>(outs[i]), &used, 10);
        break;
      case Conv::Hex:
        ok = ScanUInt32(rest, static_cast<std::uint32_t*>(outs[i]), &used, 16);
        break;
    }
    // Targets filled before the failure keep their new values, so callers should use them only
    // when the full count comes back.
    if (!ok) return filled;
    pos += used;
    ++filled;
  }
  return filled;
}

// True when the pattern matched with all of its numbers; one list of conversions and one
// of targets, of the same length.
template <std::size_t N>
bool ScanAll(const std::string& text, const char* literalHead, const Conv (&convs)[N], void* const (&outs)[N]) {
  // N is deduced from both lists, so a conversion without a target, or the reverse, does not
  // compile.
  return ScanPattern(text, literalHead, convs, static_cast<int>(N), outs) == static_cast<int>(N);
}

}  // namespace

Variant::Variant() = default;
Variant::Variant(std::int32_t value) { SetInt32(value); }
Variant::Variant(bool value) { SetBool(value); }
Variant::Variant(const std::string& text) { SetString(text); }
// Without this overload a string literal would pick the bool constructor, as pointer to bool is a
// built-in conversion and std::string is not. Null is stored as empty text.
Variant::Variant(const char* text) { SetString(text ? text : ""); }
Variant::Variant(const Variant& other) = default;
Variant::Variant(Variant&& other) noexcept
    : m_type(other.m_type), m_slot(other.m_slot), m_text(std::move(other.m_text)),
      m_block(std::move(other.m_block)) {
  // The source turns Void, so its tag no longer promises a block that has been moved away; the
  // readers would otherwise read from an empty one.
  other.m_type = VariantType::Void;
  other.m_slot = 0;
}
Variant& Variant::operator=(const Variant& other) = default;
Variant& Variant::operator=(Variant&& other) noexcept {
  // Without this test, moving a value onto itself would wipe it in the resets below.
  if (this != &other) {
    m_type = other.m_type;
    m_slot = other.m_slot;
    m_text = std::move(other.m_text);
    m_block = std::move(other.m_block);
    other.m_type = VariantType::Void;
    other.m_slot = 0;
    // A moved-from string is valid but its content is unspecified, so both containers are emptied
    // explicitly to match the Void tag.
    other.m_text.clear();
    other.m_block.clear();
  }
  return *this;
}
Variant::~Variant() = default;

Variant Variant::FromMessage(const Message& archive) {
  Variant v;
  v.SetMessage(archive);
  return v;
}

// Puts the value back to Void and asks the containers to give up their memory, so a large blob
// does not stay allocated behind a later small value. The setters and Unflatten start from this
// state.
void Variant::Clear() {
  m_type = VariantType::Void;
  m_slot = 0;
  m_text.clear();
  m_text.shrink_to_fit();
  m_block.clear();
  m_block.shrink_to_fit();
}

void Variant::SetPointer(std::uint32_t address) {
  Clear();
  m_type = VariantType::Pointer;
  m_slot = address;
}
// Widens through int32 and then to unsigned, so the sign fills 32 bits and the upper half of the
// slot stays zero: -1 is held as 0xFFFFFFFF. WholeSlot reverses this, and Unflatten restores the
// same form.
void Variant::SetInt8(std::int8_t value) {
  Clear();
  m_type = VariantType::Int8;
  m_slot = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
void Variant::SetInt16(std::int16_t value) {
  Clear();
  m_type = VariantType::Int16;
  m_slot = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
void Variant::SetInt32(std::int32_t value) {
  Clear();
  m_type = VariantType::Int32;
  m_slot = static_cast<std::uint32_t>(value);
}
void Variant::SetInt64(std::int64_t value) {
  Clear();
  m_type = VariantType::Int64;
  m_slot = static_cast<std::uint64_t>(value);
}
void Variant::SetBool(bool value) {
  Clear();
  m_type = VariantType::Bool;
  m_slot = value ? 1 : 0;
}
// Keeps the bit pattern in the low 32 bits rather than a converted number, which is what FloatOf
// and Flatten expect.
void Variant::SetFloat(float value) {
  Clear();
  m_type = VariantType::Float;
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  m_slot = bits;
}
void Variant::SetDouble(double value) {
  Clear();
  m_type = VariantType::Double;
  std::memcpy(&m_slot, &value, 8);
}
void Variant::SetString(const std::string& text) {
  Clear();
  m_type = VariantType::String;
  // The stored form is NUL-terminated, so the text ends at its first NUL.
  m_text = text.substr(0, text.find('\0'));
}

void Variant::SetBlockType(VariantType type, const void* data, std::size_t size) {
  // The bytes are copied before Clear, so data may point into this object's own block. The size
  // test avoids calling memcpy with a null pointer for an empty blob.
  std::vector<std::uint8_t> block(size);
  if (size) std::memcpy(block.data(), data, size);
  Clear();
  m_type = type;
  m_block = std::move(block);
}

void Variant::SetIRect(const VIRect& r) { SetBlockType(VariantType::IRect, &r, 16); }
void Variant::SetIPoint(const VIPoint& p) { SetBlockType(VariantType::IPoint, &p, 8); }
void Variant::SetRect(const VRect& r) { SetBlockType(VariantType::Rect, &r, 16); }
void Variant::SetPoint(const VPoint& p) { SetBlockType(VariantType::Point, &p, 8); }
void Variant::SetIdentity(const VIdentity& id) { SetBlockType(VariantType::Identity, &id, 8); }
void Variant::SetVector3(const VVector3& v) { SetBlockType(VariantType::Vector3, &v, 12); }

void Variant::SetMessage(const Message& archive) {
  // Flattened before Clear, so the old value is dropped only once the new bytes exist; if Flatten
  // throws, this object is unchanged.
  std::vector<std::uint8_t> flat = archive.Flatten();
  Clear();
  m_type = VariantType::Archive;
  m_block = std::move(flat);
}

void Variant::SetVariant(const Variant& inner) {
  // The buffer is sized by FlattenedSize, so Flatten has enough room. Flattening comes before
  // Clear because inner may be this same object, which would otherwise be stored as Void.
  std::vector<std::uint8_t> flat(inner.FlattenedSize());
  inner.Flatten(flat.data(), flat.size());
  Clear();
  m_type = VariantType::Variant;
  m_block = std::move(flat);
}

void Variant::SetBlob(const void* data, std::size_t size) { SetBlockType(VariantType::Blob, data, size); }

// --- conversions -------------------------------------------------------------------

// The whole number a slot type holds: the small kinds sign-extended from 32 bits, Int64,
// Bool as 0 or 1; 0 for the types that hold none.
std::int64_t Variant::WholeSlot() const {
  // Cutting to 32 bits first and then reading them as signed recovers the sign: a slot of
  // 0xFFFFFFFF gives -1. A Pointer goes the same way, so a high address reads as negative.
  if (IsSmallInt(m_type)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_slot));
  if (m_type == VariantType::Int64) return static_cast<std::int64_t>(m_slot);
  if (m_type == VariantType::Bool) return m_slot ? 1 : 0;
  return 0;
}

// AsInt32 and AsInt64: the same readings, each at its own width.
template <typename Int>
Int Variant::AsWhole() const {
  // Floating values saturate here, unlike Int64 values narrowed at the end of this method.
  if (IsFloating(m_type)) return Truncate<Int>(AsDouble());
  if (m_type == VariantType::String) {
    Int v = 0;
    std::size_t used;
    // The branch must be chosen at compile time, since &v has the pointer type of only one of the
    // two scanners. Only the leading number counts: "12abc" gives 12, "abc" gives 0.
    if constexpr (sizeof(Int) == 4) return ScanInt32(m_text, &v, &used) ? v : 0;
    else return ScanInt64(m_text, &v, &used) ? v : 0;
  }
  // Narrowing an Int64 to 32 bits keeps the low half, so 4294967297 reads as 1. Shapes, blobs,
  // archives and Void give 0.
  return static_cast<Int>(WholeSlot());
}

std::int32_t Variant::AsInt32() const { return AsWhole<std::int32_t>(); }
// Goes through 32 bits and then keeps the low byte, so an Int32 of 300 gives 44, and a Double of
// 1e10 first saturates to 2147483647 and then gives -1.
std::int8_t Variant::AsInt8() const { return static_cast<std::int8_t>(AsInt32()); }
std::int16_t Variant::AsInt16() const { return static_cast<std::int16_t>(AsInt32()); }
std::int64_t Variant::AsInt64() const { return AsWhole<std::int64_t>(); }

// Reads the slot's bits for the floating types, scans text, and takes the rest through WholeSlot.
// An Int64 beyond 2^53 may be rounded, and types without a number give 0.
double Variant::AsDouble() const {
  if (m_type == VariantType::Float) return FloatOf(m_slot);
  if (m_type == VariantType::Double) {
    double d;
    std::memcpy(&d, &m_slot, 8);
    return d;
  }
  if (m_type == VariantType::String) {
    double d = 0;
    std::size_t used;
    return prefs_text::ScanDouble(m_text, &d, &used) ? d : 0.0;
  }
  return static_cast<double>(WholeSlot());
}

// Text is scanned directly as float, which rounds once; going through AsDouble would round twice
// and could land on a neighbouring value.
float Variant::AsFloat() const {
  if (m_type == VariantType::Float) return FloatOf(m_slot);
  if (m_type == VariantType::String) {
    float f = 0;
    std::size_t used;
    return ScanFloat(m_text, &f, &used) ? f : 0.0f;
  }
  return static_cast<float>(AsDouble());
}

bool Variant::AsBool() const {
  // Handled ahead of the switch so that four types share one test on the low 32 bits.
  if (IsSmallInt(m_type)) return static_cast<std::uint32_t>(m_slot) != 0;
  switch (m_type) {
    case VariantType::Int64:
    case VariantType::Bool:
      return m_slot != 0;
    case VariantType::Float:
    case VariantType::Double:
      return AsDouble() != 0.0;  // NaN is not 0.0
    case VariantType::String: {
      if (EqualsNoCase(m_text, "false")) return false;
      if (EqualsNoCase(m_text, "true")) return true;
      std::int32_t v = 0;
      std::size_t used;
      // Other text counts by its leading whole number: "2" is true, while "0.5" reads as 0 and
      // "yes" holds no number, so both are false.
      return ScanInt32(m_text, &v, &used) && v != 0;
    }
    default:
      return false;
  }
}

// Plain display form: text comes without quotes, and shapes, blobs and nested variants give an
// empty string. ToText is the form that writes shapes and quotes text so that FromText can read
// them.
std::string Variant::AsString() const {
  switch (m_type) {
    case VariantType::Void:
      return "void";
    case VariantType::Pointer:
      return HexAddress(static_cast<std::uint32_t>(m_slot));
    case VariantType::Int8:
    case VariantType::Int16:
    case VariantType::Int32:
      return std::to_string(AsInt32());
    case VariantType::Int64:
      return std::to_string(AsInt64());
    case VariantType::Bool:
      return m_slot ? "true" : "false";
    case VariantType::Float:
    case VariantType::Double:
      return FormatFloat(AsDouble());
    case VariantType::String:
      return m_text;
    case VariantType::Archive:
      return "[Archive]";
    default:
      return std::string();
  }
}

// Converts between the four rectangle and point types. ReadPod can take a whole struct from the
// block because SetBlockType and Unflatten store a shape at its full size. Integer coordinates
// beyond 2^24 may be rounded as floats.
VRect Variant::AsRect() const {
  switch (m_type) {
    case VariantType::IRect: {
      const auto r = ReadPod<VIRect>(m_block.data());
      return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
              static_cast<float>(r.bottom)};
    }
    case VariantType::IPoint: {
      const auto p = ReadPod<VIPoint>(m_block.data());
      return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x),
              static_cast<float>(p.y)};
    }
    case VariantType::Rect:
      return ReadPod<VRect>(m_block.data());
    case VariantType::Point: {
      const auto p = ReadPod<VPoint>(m_block.data());
      // A point becomes a rectangle with both corners on it.
      return {p.x, p.y, p.x, p.y};
    }
    default:
      // Types without a position give right and bottom below left and top, which tells them apart
      // from a rectangle made from a point at the origin.
      return {0, 0, -1, -1};
  }
}

VIRect Variant::AsIRect() const {
  switch (m_type) {
    case VariantType::IRect:
      return ReadPod<VIRect>(m_block.data());
    case VariantType::IPoint: {
      const auto p = ReadPod<VIPoint>(m_block.data());
      return {p.x, p.y, p.x, p.y};
    }
    // Each edge is cut toward zero by itself, so (-1.5, 0, 2.9, 4) becomes (-1, 0, 2, 4).
    case VariantType::Rect: {
      const auto r = ReadPod<VRect>(m_block.data());
      return {Truncate<std::int32_t>(r.left), Truncate<std::int32_t>(r.top),
              Truncate<std::int32_t>(r.right), Truncate<std::int32_t>(r.bottom)};
    }
    case VariantType::Point: {
      const auto p = ReadPod<VPoint>(m_block.data());
      const std::int32_t x = Truncate<std::int32_t>(p.x), y = Truncate<std::int32_t>(p.y);
      return {x, y, x, y};
    }
    default:
      return {0, 0, -1, -1};
  }
}

// A rectangle gives its left top corner. The fallback (0, 0) is also a real point, so callers who
// must tell them apart need the type.
VPoint Variant::AsPoint() const {
  switch (m_type) {
    case VariantType::IRect: {
      const auto r = ReadPod<VIRect>(m_block.data());
      return {static_cast<float>(r.left), static_cast<float>(r.top)};
    }
    case VariantType::IPoint: {
      const auto p = ReadPod<VIPoint>(m_block.data());
      return {static_cast<float>(p.x), static_cast<float>(p.y)};
    }
    case VariantType::Rect: {
      const auto r = ReadPod<VRect>(m_block.data());
      return {r.left, r.top};
    }
    case VariantType::Point:
      return ReadPod<VPoint>(m_block.data());
    default:
      return {0, 0};
  }
}

// Mirrors AsPoint with float coordinates truncated toward zero and saturated at the int32 bounds.
VIPoint Variant::AsIPoint() const {
  switch (m_type) {
    case VariantType::IRect: {
      const auto r = ReadPod<VIRect>(m_block.data());
      return {r.left, r.top};
    }
    case VariantType::IPoint:
      return ReadPod<VIPoint>(m_block.data());
    case VariantType::Rect: {
      const auto r = ReadPod<VRect>(m_block.data());
      return {Truncate<std::int32_t>(r.left), Truncate<std::int32_t>(r.top)};
    }
    case VariantType::Point: {
      const auto p = ReadPod<VPoint>(m_block.data());
      return {Truncate<std::int32_t>(p.x), Truncate<std::int32_t>(p.y)};
    }
    default:
      return {0, 0};
  }
}

// No other type converts to an identity, not even a point of the same block size.
VIdentity Variant::AsIdentity() const {
  if (m_type == VariantType::Identity) return ReadPod<VIdentity>(m_block.data());
  return {0, 0};
}

VVector3 Variant::AsVector3() const {
  if (m_type == VariantType::Vector3) return ReadPod<VVector3>(m_block.data());
  return {0, 0, 0};
}

// Does not reinterpret integers as addresses: an Int32 gives 0 here, though a Pointer can be read
// through AsInt32.
std::uint32_t Variant::AsPointer() const {
  return m_type == VariantType::Pointer ? static_cast<std::uint32_t>(m_slot) : 0;
}

// --- text form -----------------------------------------------------------------------

namespace {

// A shape's text form, "Name(a,b,...)": whole numbers as they are, the others as floats.
std::string Part(std::int32_t v) { return std::to_string(v); }
// The unsigned overload keeps large values from printing as negative: 4294967295 stays 4294967295
// instead of -1.
std::string Part(std::uint32_t v) { return std::to_string(v); }
std::string Part(float v) { return FormatFloat(v); }
std::string ShapeText(const char* name, std::initializer_list<std::string> parts) {
  std::string text = std::string(name) + "(";
  // Empty before the first part and a comma afterwards, so no comma trails: two parts 3 and 4
  // under the name IPoint give "IPoint(3,4)", with no blanks.
  const char* comma = "";
  for (const std::string& part : parts) {
    text += comma + part;
    comma = ",";
  }
  return text + ")";
}
std::string ShapeText(const char* name, const VIRect& r) {
  return ShapeText(name, {Part(r.left), Part(r.top), Part(r.right), Part(r.bottom)});
}
std::string ShapeText(const char* name, const VRect& r) {
  return ShapeText(name, {Part(r.left), Part(r.top), Part(r.right), Part(r.bottom)});
}
std::string ShapeText(const char* name, const VIPoint& p) { return ShapeText(name, {Part(p.x), Part(p.y)}); }
std::string ShapeText(const char* name, const VPoint& p) { return ShapeText(name, {Part(p.x), Part(p.y)}); }
std::string ShapeText(const char* name, const VIdentity& id) { return ShapeText(name, {Part(id.first), Part(id.second)}); }
std::string ShapeText(const char* name, const VVector3& v) { return ShapeText(name, {Part(v.x), Part(v.y), Part(v.z)}); }

// Picks the ShapeText overload from the value's type and returns true, so each shape case in
// ToText fits in one return.
template <typename ShapeValue>
bool Shape(std::string& out, const char* name, const ShapeValue& value) {
  out = ShapeText(name, value);
  return true;
}

}  // namespace

// Returns false, with out emptied, for archives, nested variants and blobs, which have no text
// form here. The text does not keep every type: an Int8 reads back as Int32 and a Double as Float.
bool Variant::ToText(std::string& out) const {
  out.clear();
  switch (m_type) {
    case VariantType::Void:
      out = "void";
      return true;
    case VariantType::Pointer:
      out = "Ptr(" + HexAddress(static_cast<std::uint32_t>(m_slot)) + ")";
      return true;
    case VariantType::Int8:
    case VariantType::Int16:
    case VariantType::Int32:
      out = std::to_string(AsInt32());
      return true;
    case VariantType::Int64:
      out = std::to_string(AsInt64());
      return true;
    case VariantType::Bool:
      out = m_slot ? "true" : "false";
      return true;
    case VariantType::Float:
    case VariantType::Double:
      out = FormatFloat(AsDouble());
      return true;
    case VariantType::String:
      // Quotes inside the text are not escaped; FromText copes because it removes just the outer
      // pair.
      out = "\"" + m_text + "\"";
      return true;
    case VariantType::IRect: return Shape(out, "IRect", AsIRect());
    case VariantType::IPoint: return Shape(out, "IPoint", AsIPoint());
    case VariantType::Rect: return Shape(out, "Rect", AsRect());
    case VariantType::Point: return Shape(out, "Point", AsPoint());
    case VariantType::Identity: return Shape(out, "Identity", AsIdentity());
    case VariantType::Vector3: return Shape(out, "Vector3", AsVector3());
    default:
      return false;
  }
}

// Tries the forms from most to least specific and calls a setter only after its parse succeeded,
// so a false return leaves the old value in place. The literals true, false and void ignore case,
// while shape names must match exactly.
bool Variant::FromText(const std::string& text) {
  if (EqualsNoCase(text, "false")) {
    SetBool(false);
    return true;
  }
  if (EqualsNoCase(text, "true")) {
    SetBool(true);
    return true;
  }

  // Number test: an optional leading minus, then digits with at most one point.
  {
    // Stricter than the scanners used below: a leading plus, blanks, an exponent or trailing
    // characters make the text no number, so "+5", "1e5" and "5 " are refused.
    std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    int points = 0, digits = 0;
    bool number = true;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (c == '.' && points == 0) {
        ++points;
      } else {
        number = false;
        break;
      }
    }
    if (number) {
      // "", "-", "." and "-." pass the test but hold no number: no value at all.
      if (digits == 0) return false;
      // A point alone decides the type: "5." and "5.0" become Float, "5" becomes Int32.
      if (points) {
        float f = 0;
        std::size_t used;
        if (!ScanFloat(text, &f, &used)) return false;
        SetFloat(f);
      } else {
        std::int64_t v = 0;
        std::size_t used;
        if (!ScanInt64(text, &v, &used)) return false;
        // Takes the narrower type when it fits: "2147483647" becomes Int32 and "2147483648" Int64.
        // Digits beyond the 64-bit range arrive here already saturated by ScanInt64.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
          SetInt32(static_cast<std::int32_t>(v));
        else
          SetInt64(v);
      }
      return true;
    }
  }

  if (!text.empty() && text[0] == '"') {
    // Drops the first and last characters, which leaves inner quotes alone. Two characters or
    // fewer give empty text, so the length never goes below zero.
    SetString(text.size() <= 2 ? std::string() : text.substr(1, text.size() - 2));
    return true;
  }

  // The shapes, tried in this order, then "void".
  VRect r;
  VPoint p;
  VIdentity id;
  VVector3 v;
  VIRect ir;
  VIPoint ip;
  std::uint32_t a = 0;
  // Heads are compared from the first character, so "IRect(" cannot match "Rect(". The locals may
  // be partly filled by a failed attempt, but each is stored only after ScanAll reports all its
  // numbers.
  if (ScanAll(text, "Rect(", {Conv::Float, Conv::Float, Conv::Float, Conv::Float}, {&r.left, &r.top, &r.right, &r.bottom}))
    SetRect(r);
  else if (ScanAll(text, "Point(", {Conv::Float, Conv::Float}, {&p.x, &p.y}))
    SetPoint(p);
  else if (ScanAll(text, "Identity(", {Conv::UInt, Conv::UInt}, {&id.first, &id.second}))
    SetIdentity(id);
  else if (ScanAll(text, "Vector3(", {Conv::Float, Conv::Float, Conv::Float}, {&v.x, &v.y, &v.z}))
    SetVector3(v);
  else if (ScanAll(text, "IRect(", {Conv::Int, Conv::Int, Conv::Int, Conv::Int}, {&ir.left, &ir.top, &ir.right, &ir.bottom}))
    SetIRect(ir);
  else if (ScanAll(text, "IPoint(", {Conv::Int, Conv::Int}, {&ip.x, &ip.y}))
    SetIPoint(ip);
  else if (ScanAll(text, "Ptr(", {Conv::Hex}, {&a}))
    SetPointer(a);
  else if (EqualsNoCase(text, "void"))
    Clear();
  else
    return false;
  return true;
}

// --- comparisons -----------------------------------------------------------------------

bool Variant::operator==(const Variant& rhs) const {
  // The right-hand type picks the rule and the left side is converted to fit it, so a new type
  // needs a case here to equal anything.
  const VariantType l = m_type, r = rhs.m_type;
  if (r == VariantType::Void) return l == VariantType::Void;
  if (r == VariantType::Pointer) return l == VariantType::Pointer && m_slot == rhs.m_slot;
  if (IsNumeric(r)) {
    if (!IsNumeric(l)) return false;
    // A Float is widened, not rounded to match: Float 0.1 differs from Double 0.1. NaN equals
    // nothing, itself included.
    if (IsFloating(r)) return AsDouble() == rhs.AsDouble();
    // Against a Bool only zero or nonzero matters, so Int32 5 equals true, and so does Int32 7.
    if (r == VariantType::Bool) return AsBool() == rhs.AsBool();
    if (l == VariantType::Bool) return AsBool() == rhs.AsBool();
    if (IsFloating(l)) return AsDouble() == rhs.AsDouble();
    // Both sides are integers by now, and 64 bits hold each of them without loss, so Int8 5 equals
    // Int64 5.
    return AsInt64() == rhs.AsInt64();
  }
  switch (r) {
    case VariantType::String:
      return l == VariantType::String && m_text == rhs.m_text;
    case VariantType::IRect:
      // Compared in the right side's form: a Rect starting at 1.5 is cut to 1 before it meets an
      // IRect.
      return (l == VariantType::IRect || l == VariantType::Rect) && AsIRect() == rhs.AsIRect();
    case VariantType::Rect:
      return (l == VariantType::IRect || l == VariantType::Rect) && AsRect() == rhs.AsRect();
    case VariantType::IPoint:
      return (l == VariantType::IPoint || l == VariantType::Point) && AsIPoint() == rhs.AsIPoint();
    case VariantType::Point:
      return (l == VariantType::IPoint || l == VariantType::Point) && AsPoint() == rhs.AsPoint();
    case VariantType::Identity:
      return l == r && AsIdentity() == rhs.AsIdentity();
    case VariantType::Vector3:
      return l == r && AsVector3() == rhs.AsVector3();
    case VariantType::Blob:
      // Blobs compare by length and bytes.
      return l == r && m_block == rhs.m_block;
    default:
      return false;  // Archive, Variant: never equal
  }
}

// The candidate's type decides how both sides are read, so precision follows the candidate: Double
// 3.9 is not greater than Int32 3, because it is truncated to 3 first. Shapes, archives, nested
// variants and blobs as candidates give false.
bool Variant::IsGreaterThan(const Variant& candidate) const {
  switch (candidate.m_type) {
    case VariantType::Int8:
    case VariantType::Int16:
    case VariantType::Int32:
      return AsInt32() > candidate.AsInt32();
    case VariantType::Int64:
      return AsInt64() > candidate.AsInt64();
    case VariantType::Bool:
      return AsBool() && !candidate.AsBool();
    case VariantType::Float:
      return AsFloat() > candidate.AsFloat();
    case VariantType::Double:
      return AsDouble() > candidate.AsDouble();
    case VariantType::String:
      if (m_type == VariantType::String) return m_text > candidate.m_text;
      // A value that is not text is compared by its display form, character by character: Int32 10
      // is not greater than "9", since '1' sorts before '9'.
      return AsString() > candidate.AsString();
    case VariantType::Pointer:
      // Addresses are compared unsigned, so 0x80000000 is above 0x7FFFFFFF.
      return m_type == VariantType::Pointer &&
             static_cast<std::uint32_t>(m_slot) > static_cast<std::uint32_t>(candidate.m_slot);
    case VariantType::Void:
      return m_type == VariantType::Void;
    default:
      return false;
  }
}

// Reads both sides by the candidate's type, as IsGreaterThan does. With a NaN on either side of a
// floating comparison both methods return false, so "not less" does not imply "greater or equal".
bool Variant::IsLessThan(const Variant& candidate) const {
  switch (candidate.m_type) {
    case VariantType::Int8:
    case VariantType::Int16:
    case VariantType::Int32:
      return AsInt32() < candidate.AsInt32();
    case VariantType::Int64:
      return AsInt64() < candidate.AsInt64();
    case VariantType::Bool:
      return !AsBool() && candidate.AsBool();
    case VariantType::Float:
      return AsFloat() < candidate.AsFloat();
    case VariantType::Double:
      return AsDouble() < candidate.AsDouble();
    case VariantType::String:
      if (m_type == VariantType::String) return m_text < candidate.m_text;
      return AsString() < candidate.AsString();
    case VariantType::Pointer:
      // A left side that is not a Pointer counts as address 0, so it is less than any nonzero
      // address.
      return (m_type == VariantType::Pointer ? static_cast<std::uint32_t>(m_slot) : 0u) <
             static_cast<std::uint32_t>(candidate.m_slot);
    case VariantType::Void:
      return m_type != VariantType::Void;
    default:
      return false;
  }
}

// --- archives and flattening ---------------------------------------------------------------

void Variant::ToMessage(Message& out) const {
  if (m_type == VariantType::Archive) {
    // The block holds the bytes that Message::Flatten gave in SetMessage, or those read by
    // Unflatten, and the message is rebuilt from them on each call.
    out = Message(m_block.data(), m_block.size());
  } else {
    out = Message();
  }
}

Message Variant::ToMessage() const {
  if (m_type == VariantType::Archive) return Message(m_block.data(), m_block.size());
  return Message();
}

// Must agree exactly with what Flatten writes, since Flatten checks the buffer against it and
// SetVariant allocates by it. The leading 4 is the type code; Void consists of that alone.
std::size_t Variant::FlattenedSize() const {
  if (const std::size_t n = SlotBytes(m_type)) return 4 + n;
  switch (m_type) {
    case VariantType::String:
      // Four bytes of type, four of count and one for the closing NUL: "abc" takes 12.
      return 9 + m_text.size();
    case VariantType::Archive:
    case VariantType::Variant:
    case VariantType::Blob:
      return 8 + m_block.size();
    default:
      if (IsBlockType(m_type)) return 4 + ShapeSize(m_type);
      return 4;
  }
}

int Variant::Flatten(void* buffer, std::size_t size) const {
  // The need is at least 4, so a null buffer is refused even for Void. The check comes before the
  // first write, so a failure leaves the buffer untouched.
  const std::size_t need = FlattenedSize();
  if (size < need || (need && !buffer)) {
    errno = EINVAL;
    return -1;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  PutU32(out, static_cast<std::uint32_t>(m_type));
  std::uint8_t* p = out + 4;
  switch (SlotBytes(m_type)) {
    case 1:
      *p = m_slot ? 1 : 0;
      return static_cast<int>(need);
    case 8:
      // The upper half goes second in the buffer, then the shared case writes the lower half in
      // front of it; Unflatten joins the two in the same order.
      PutU32(p + 4, static_cast<std::uint32_t>(m_slot >> 32));
      [[fallthrough]];
    case 4:
      PutU32(p, static_cast<std::uint32_t>(m_slot));
      return static_cast<int>(need);
  }
  switch (m_type) {
    case VariantType::String:
      // The count includes the NUL, so "abc" is written with a count of 4.
      PutU32(p, static_cast<std::uint32_t>(m_text.size() + 1));
      std::memcpy(p + 4, m_text.data(), m_text.size());
      p[4 + m_text.size()] = 0;
      break;
    case VariantType::Archive:
    case VariantType::Variant:
    case VariantType::Blob:
      PutU32(p, static_cast<std::uint32_t>(m_block.size()));
      if (!m_block.empty()) std::memcpy(p + 4, m_block.data(), m_block.size());
      break;
    default:
      // Shapes carry no count because their type fixes the size. Void also lands here with an
      // empty block and adds nothing after its code.
      if (!m_block.empty()) std::memcpy(p, m_block.data(), m_block.size());
      break;
  }
  return static_cast<int>(need);
}

int Variant::Unflatten(const void* buffer, std::size_t size) {
  // The old value goes first, so buffer must not point into this object's own storage. On failure
  // the result is Void, not the previous value.
  Clear();
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  auto fail = [this]() {
    Clear();
    errno = EINVAL;
    return -1;
  };
  if (!in || size < 4) return fail();
  const std::uint32_t code = GetU32(in);
  const std::uint8_t* p = in + 4;
  const std::size_t r = size - 4;
  const auto type = static_cast<VariantType>(code);
  // Bytes beyond the payload are ignored here and in the cases below, so size may be larger than
  // the value needs.
  if (const std::size_t n = SlotBytes(type)) {
    if (r < n) return fail();
    m_type = type;
    // Any nonzero byte becomes 1, so Flatten writes back 1 whatever was read.
    if (n == 1) m_slot = *p ? 1 : 0;
    else if (n == 4) m_slot = GetU32(p);
    else m_slot = static_cast<std::uint64_t>(GetU32(p)) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32;
    // Keep the small integers sign-extended in their slot whatever the bytes say.
    if (type == VariantType::Int8) m_slot = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(m_slot)));
    // Only the low 16 bits count: a stored 0x00018000 becomes 0xFFFF8000, which reads as -32768.
    if (type == VariantType::Int16) m_slot = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(m_slot)));
    return 0;
  }
  switch (type) {
    case VariantType::Void:
      return 0;
    case VariantType::String: {
      if (r < 4) return fail();
      // Held in 64 bits so that adding 4 cannot wrap; a count of 0xFFFFFFFF then fails the length
      // test instead of passing as 3.
      const std::uint64_t k = GetU32(p);
      if (r < k + 4) return fail();
      // The text ends at its NUL, or at the count when the bytes hold none.
      const auto* text = reinterpret_cast<const char*>(p + 4);
      // Cutting at the first NUL keeps the same rule as SetString, so text never holds one. A
      // count of 0 finds none and gives empty text.
      const void* nul = std::memchr(text, 0, static_cast<std::size_t>(k));
      const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                  : static_cast<std::size_t>(k);
      m_type = type;
      m_text.assign(text, len);
      return 0;
    }
    case VariantType::Archive:
    case VariantType::Variant:
    case VariantType::Blob: {
      if (r < 4) return fail();
      // The same 64-bit length check as for text. The bytes are copied as they are; the content of
      // an archive or nested variant is not parsed here.
      const std::uint64_t n = GetU32(p);
      if (r < n + 4) return fail();
      m_type = type;
      m_block.assign(p + 4, p + 4 + n);
      return 0;
    }
    default: {
      // Unknown codes and block types without a fixed size both end up as 0 and are refused. A
      // known shape is stored at exactly its size, which the ReadPod calls in the As methods
      // depend on.
      const std::size_t shape = IsBlockType(type) ? ShapeSize(type) : 0;
      if (shape == 0 || r < shape) return fail();
      m_type = type;
      m_block.assign(p, p + shape);
      return 0;
    }
  }
}
