// SPDX-License-Identifier: MIT
#pragma once
// An archive: a code and a list of named, typed fields of one or more items, newest
// field first. Fields are kept in their flattened block layout, so Flatten is a run of
// block copies. Functions that report success return 0, or -1 (some set errno).
//   Message m; m.AddInt16("DisplayXPos", 40); std::int16_t x; m.FindInt16("DisplayXPos", &x);

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prefs/Variant.h"

// One field: its block holds the 28-byte field header, the name and the items.
class MessageField {
 public:
  std::string Name() const;
  VariantType Type() const;
  std::uint32_t ItemSize() const;  // 0: every item carries its own 32-bit byte count
  std::int32_t Count() const;
  std::uint32_t BlockLength() const { return static_cast<std::uint32_t>(m_block.size()); }
  const std::vector<std::uint8_t>& Block() const { return m_block; }
  // Item `index`: its bytes (past the count of a counted item) and its length.
  bool Item(std::int32_t index, const void** data, std::uint32_t* size) const;

 private:
  friend class Message;
  std::vector<std::uint8_t> m_block;
};

class Message {
 public:
  static constexpr std::uint32_t kHeaderSize = 28;
  static constexpr std::uint32_t kFieldHeaderSize = 28;

  Message();
  Message(const Message& other);  // fields come out in reverse order; flags word 0
  Message& operator=(const Message& other);
  Message(Message&& other) noexcept;
  Message& operator=(Message&& other) noexcept;
  // From a flattened archive of `size` bytes; throws std::invalid_argument
  // ("Invalid flatten buffer") when it does not add up.
  Message(const void* buffer, std::size_t size);
  ~Message();

  std::int32_t code = 0;

  void MakeEmpty();

  // Appends one item of `size` bytes (copied from data; reserved and zeroed when data is
  // null) to the field (name, type), creating it first. Moves the field to the front.
  int AddData(const std::string& name, VariantType type, const void* data, std::uint32_t size,
              bool fixedSize = true);
  int AddInt16(const std::string& name, std::int16_t value);
  int AddBool(const std::string& name, bool value);
  int AddString(const std::string& name, const std::string& text);
  int AddMessage(const std::string& name, const Message& archive);  // ENOMEM on failure
  int AddVariant(const std::string& name, const Variant& value);    // ENOMEM on failure

  // First field in list order with this name and type; VariantType::Void matches any type.
  const MessageField* FindField(const std::string& name, VariantType type) const;
  int FindData(const std::string& name, VariantType type, const void** data,
               std::uint32_t* size) const;
  int FindData(const MessageField* field, std::int32_t index, const void** data,
               std::uint32_t* size) const;
  int FindInt16(const std::string& name, std::int16_t* value) const;
  // Conveniences over FindData: the first item of (name, String) as text without its NUL,
  // and the first item of (name, Bool).
  int FindString(const std::string& name, std::string* text) const;
  int FindBool(const std::string& name, bool* value) const;
  // Item readers for the XML writer; shapes convert between float and integer forms.
  int FindRect(const MessageField* field, std::int32_t index, VRect* out) const;
  int FindIRect(const MessageField* field, std::int32_t index, VIRect* out) const;
  int FindPoint(const MessageField* field, std::int32_t index, VPoint* out) const;
  int FindIPoint(const MessageField* field, std::int32_t index, VIPoint* out) const;
  int FindVector3(const MessageField* field, std::int32_t index, VVector3* out) const;

  int RemoveName(const std::string& name);  // first field of that name, any type; ENOENT
  int GetInfo(const std::string& name, VariantType* type) const;
  int CountFields() const { return static_cast<int>(m_fields.size()); }
  std::string FieldNameAt(int index) const;   // empty past the end
  const MessageField* FieldAt(int index) const;  // null past the end

  // Header words carried through flattening (nothing reads them).
  std::int32_t HeaderWord(int i) const { return m_header[i]; }  // i in 0..3
  std::uint32_t Flags() const { return m_flags; }

  std::uint32_t FlattenedSize() const { return m_flattenedSize; }
  // 0, or -1 with errno E2BIG when the buffer is too small (partial output).
  int Flatten(void* buffer, std::size_t size) const;
  std::vector<std::uint8_t> Flatten() const;
  // 0, or -1 with errno EINVAL (the archive is then empty). Reads at most `size` bytes.
  int Unflatten(const void* buffer, std::size_t size);

 private:
  MessageField* FindMutable(const std::string& name, VariantType type);
  void MoveToFront(std::size_t index);

  std::int32_t m_header[4] = {-1, -1, -1, 0};
  std::uint32_t m_flags = 0;
  std::uint32_t m_flattenedSize = kHeaderSize;
  std::vector<std::unique_ptr<MessageField>> m_fields;  // front first
};
