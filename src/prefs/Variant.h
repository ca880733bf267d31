// SPDX-License-Identifier: MIT
#pragma once
// A typed preference value: a type code and an owned payload, with fixed conversions
// and a typed text form (the one the preference files use).
//   Variant v; v.FromText("\"Verdana\"");   // String Verdana
//   int size = Preferences::Instance().Get("ChatFontSize").AsInt32();

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Message;

// The codes are stored in flattened values and archive fields; never renumber them.
enum class VariantType : std::uint32_t {
  Void = 0,
  Pointer = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Int64 = 5,
  Bool = 6,
  Float = 7,
  Double = 8,
  String = 9,
  IRect = 10,
  IPoint = 11,
  Archive = 12,
  // 13, 14, 15 reserved
  Rect = 16,
  Point = 17,
  Variant = 18,
  Blob = 19,
  Identity = 20,
  Vector3 = 21,
};

// Payloads of the shape types, laid out as they are stored (little-endian, packed).
struct VRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const VRect&) const = default;
};
struct VIRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const VIRect&) const = default;
};
struct VPoint {
  float x = 0, y = 0;
  bool operator==(const VPoint&) const = default;
};
struct VIPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const VIPoint&) const = default;
};
struct VIdentity {
  std::uint32_t first = 0, second = 0;
  bool operator==(const VIdentity&) const = default;
};
struct VVector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const VVector3&) const = default;
};

class Variant {
 public:
  Variant();  // Void
  explicit Variant(std::int32_t value);
  explicit Variant(bool value);
  explicit Variant(const std::string& text);
  explicit Variant(const char* text);
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  // An Archive value holding a flattened copy of `archive`.
  static Variant FromMessage(const Message& archive);

  // Setters: each releases the old payload first.
  void Clear();  // to Void
  void SetPointer(std::uint32_t address);
  void SetInt8(std::int8_t value);
  void SetInt16(std::int16_t value);
  void SetInt32(std::int32_t value);
  void SetInt64(std::int64_t value);
  void SetBool(bool value);
  void SetFloat(float value);
  void SetDouble(double value);
  void SetString(const std::string& text);
  void SetIRect(const VIRect& r);
  void SetIPoint(const VIPoint& p);
  void SetRect(const VRect& r);
  void SetPoint(const VPoint& p);
  void SetIdentity(const VIdentity& id);
  void SetVector3(const VVector3& v);
  void SetMessage(const Message& archive);  // Archive
  void SetVariant(const Variant& inner);    // Variant: `inner` flattened
  void SetBlob(const void* data, std::size_t size);

  VariantType Type() const { return m_type; }
  // The owned block of the block types (Archive, Variant, Blob and the shapes), else empty.
  const std::vector<std::uint8_t>& Block() const { return m_block; }

  // Conversions never fail; an impossible one yields the zero value.
  std::int8_t AsInt8() const;
  std::int16_t AsInt16() const;
  std::int32_t AsInt32() const;
  std::int64_t AsInt64() const;
  float AsFloat() const;
  double AsDouble() const;
  bool AsBool() const;
  std::string AsString() const;  // display text
  VRect AsRect() const;
  VIRect AsIRect() const;
  VPoint AsPoint() const;
  VIPoint AsIPoint() const;
  VIdentity AsIdentity() const;
  VVector3 AsVector3() const;
  std::uint32_t AsPointer() const;  // the address of a Pointer, else 0

  // Typed text form. ToText is false for the types without one (out is then empty);
  // FromText is false for a text of no form, and the value is then unchanged.
  bool ToText(std::string& out) const;
  bool FromText(const std::string& text);

  // The right-hand operand's type decides how the two compare; Archive never equals.
  bool operator==(const Variant& rhs) const;
  bool operator!=(const Variant& rhs) const { return !(*this == rhs); }
  // Bounds: the bound (this) converted to the candidate's type.
  bool IsGreaterThan(const Variant& candidate) const;
  bool IsLessThan(const Variant& candidate) const;

  // The archive held by an Archive value (throws std::invalid_argument "Invalid flatten
  // buffer" when the block does not add up); an empty archive for any other type.
  void ToMessage(Message& out) const;
  Message ToMessage() const;

  // Flattened form: a 4-byte type code and the payload.
  std::size_t FlattenedSize() const;
  // Bytes written, or -1 with errno EINVAL when size < FlattenedSize().
  int Flatten(void* buffer, std::size_t size) const;
  // 0, or -1 with errno EINVAL (the value is then Void).
  int Unflatten(const void* buffer, std::size_t size);

 private:
  std::int64_t WholeSlot() const;
  template <typename Int>
  Int AsWhole() const;
  void SetBlockType(VariantType type, const void* data, std::size_t size);

  VariantType m_type = VariantType::Void;
  std::uint64_t m_slot = 0;  // Pointer, Int8/16/32 (sign-extended 32 bits), Int64, Bool, Float/Double bits
  std::string m_text;        // String
  std::vector<std::uint8_t> m_block;  // IRect..Vector3, Archive, Variant, Blob
};
