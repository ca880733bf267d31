// SPDX-License-Identifier: MIT
#include "prefs/Message.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/Console.h"
#include "platform/Text.h"
#include "prefs/Bytes.h"

namespace {

// Field block header offsets.
constexpr std::size_t kLink = 0;
// AddData and Unflatten store the same number here as in kLength, since a block is held with no
// spare room.
constexpr std::size_t kAllocated = 4;
constexpr std::size_t kLength = 8;
constexpr std::size_t kItemSize = 12;
constexpr std::size_t kCount = 16;
constexpr std::size_t kType = 20;
// A single byte, which is why AddData refuses names over 255 bytes. Type, count and the sizes are
// 32-bit words.
constexpr std::size_t kNameLength = 24;
// Masked off by both Flatten and Unflatten, so this bit of the flags word never survives a round
// trip.
constexpr std::uint32_t kFlagCleared = 0x10000;

using prefs_bytes::GetU32;
using prefs_bytes::PutU32;
using prefs_bytes::ReadPod;

// Whether a block read from a buffer is a well-formed field: its name fits, and its items
// fill the rest exactly. Our own fields always are; anything else is refused up front so
// no later lookup can read outside a block.
bool WellFormed(const std::uint8_t* b, std::uint32_t length) {
  // The order of these checks matters: the header must be present before it is read, and the name
  // must fit before itemBytes is computed, because that subtraction is unsigned and would wrap to
  // a huge number.
  if (length < Message::kFieldHeaderSize) return false;
  const std::uint32_t n = b[kNameLength];
  if (Message::kFieldHeaderSize + n > length) return false;
  const std::uint32_t itemSize = GetU32(b + kItemSize);
  const auto count = static_cast<std::int32_t>(GetU32(b + kCount));
  if (count < 0) return false;
  const std::uint64_t itemBytes = length - Message::kFieldHeaderSize - n;
  // Multiplied in 64 bits: an item size of 0x10000 with a count of 0x10000 would come out as 0 in
  // 32 bits and match an empty item area.
  if (itemSize != 0) return static_cast<std::uint64_t>(itemSize) * static_cast<std::uint64_t>(count) == itemBytes;
  std::uint64_t pos = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Each check compares with the bytes left instead of adding to pos first. Items of 3 and 5
    // bytes take 4 + 3 + 4 + 5 = 16 bytes, and itemBytes must be exactly that. A false, huge count
    // ends the walk as soon as the bytes run out.
    if (itemBytes - pos < 4) return false;
    const std::uint32_t k = GetU32(b + Message::kFieldHeaderSize + n + pos);
    pos += 4;
    if (itemBytes - pos < k) return false;
    pos += k;
  }
  return pos == itemBytes;
}

}  // namespace

// --- MessageField -------------------------------------------------------------------------

std::string MessageField::Name() const {
  // The name has no terminator in the block, so its length comes from the header byte. The
  // accessors read the block unchecked; AddData and Unflatten fill it before a field joins a list.
  return std::string(reinterpret_cast<const char*>(m_block.data() + Message::kFieldHeaderSize),
                     m_block[kNameLength]);
}

VariantType MessageField::Type() const { return static_cast<VariantType>(GetU32(m_block.data() + kType)); }
std::uint32_t MessageField::ItemSize() const { return GetU32(m_block.data() + kItemSize); }
std::int32_t MessageField::Count() const { return static_cast<std::int32_t>(GetU32(m_block.data() + kCount)); }

// Returns a pointer into the block, not a copy, so it lasts only until the field is grown or
// removed. Either output may be null when the caller does not want it.
bool MessageField::Item(std::int32_t index, const void** data, std::uint32_t* size) const {
  if (index < 0 || index >= Count()) return false;
  const std::size_t itemsAt = Message::kFieldHeaderSize + m_block[kNameLength];
  const std::uint32_t itemSize = ItemSize();
  if (itemSize != 0) {
    // Fixed-size items are found by arithmetic: with the 11-byte name "DisplayXPos" items start at
    // 28 + 11 = 39, so Int16 item 1 is at 41.
    const std::uint64_t at = itemsAt + static_cast<std::uint64_t>(itemSize) * static_cast<std::uint64_t>(index);
    if (at + itemSize > m_block.size()) return false;
    if (data) *data = m_block.data() + at;
    if (size) *size = itemSize;
    return true;
  }
  std::uint64_t at = itemsAt;
  // Counted items have no index, so reaching one means stepping over every item before it. The
  // loop needs no end condition: index is below Count(), and the bounds checks stop it otherwise.
  for (std::int32_t i = 0;; ++i) {
    if (at + 4 > m_block.size()) return false;
    const std::uint32_t k = GetU32(m_block.data() + at);
    if (at + 4 + k > m_block.size()) return false;
    if (i == index) {
      if (data) *data = m_block.data() + at + 4;
      if (size) *size = k;
      return true;
    }
    at += 4 + static_cast<std::uint64_t>(k);
  }
}

// --- Message ------------------------------------------------------------------------------

Message::Message() = default;

// The blocks are duplicated whole, so the flattened size carries over unchanged. Copying fields A,
// B, C gives C, B, A, and copying that copy restores the first order.
Message::Message(const Message& other)
    : code(other.code), m_flags(0), m_flattenedSize(other.m_flattenedSize) {
  std::memcpy(m_header, other.m_header, sizeof m_header);
  // Each copied field goes to the front, so the copy lists them in reverse.
  m_fields.reserve(other.m_fields.size());
  for (auto it = other.m_fields.rbegin(); it != other.m_fields.rend(); ++it)
    m_fields.push_back(std::make_unique<MessageField>(**it));
}

Message& Message::operator=(const Message& other) {
  if (this != &other) {
    // Everything that can run out of memory happens while building the copy, so a failure leaves
    // this archive untouched. Only one copy is made, so the fields are reversed once here too.
    Message copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Message::Message(Message&& other) noexcept
    : code(other.code), m_flags(other.m_flags), m_flattenedSize(other.m_flattenedSize),
      m_fields(std::move(other.m_fields)) {
  std::memcpy(m_header, other.m_header, sizeof m_header);
  // The source must stay usable: m_flattenedSize has to equal 28 plus the sum of the block sizes,
  // so it goes back to the bare header size together with the emptied list.
  other.m_fields.clear();
  other.m_flattenedSize = kHeaderSize;
}

Message& Message::operator=(Message&& other) noexcept {
  if (this != &other) {
    code = other.code;
    std::memcpy(m_header, other.m_header, sizeof m_header);
    m_flags = other.m_flags;
    m_flattenedSize = other.m_flattenedSize;
    m_fields = std::move(other.m_fields);
    other.m_fields.clear();
    other.m_flattenedSize = kHeaderSize;
  }
  return *this;
}

// Members start from their in-class defaults before Unflatten runs; its errno and log line give
// the detail behind the exception.
Message::Message(const void* buffer, std::size_t size) {
  if (Unflatten(buffer, size) != 0) throw std::invalid_argument("Invalid flatten buffer");
}

Message::~Message() = default;

// Drops the fields only; code, the header words and the flags keep their values.
void Message::MakeEmpty() {
  m_fields.clear();
  m_flattenedSize = kHeaderSize;
}

MessageField* Message::FindMutable(const std::string& name, VariantType type) {
  for (auto& f : m_fields) {
    const auto& b = f->m_block;
    // Lengths are compared before the bytes, so memcmp stays inside the stored name and "Display"
    // does not match "DisplayXPos". Case matters.
    if (b[kNameLength] == name.size() && std::memcmp(b.data() + kFieldHeaderSize, name.data(), name.size()) == 0 &&
        (type == VariantType::Void || f->Type() == type))
      return f.get();
  }
  return nullptr;
}

const MessageField* Message::FindField(const std::string& name, VariantType type) const {
  return const_cast<Message*>(this)->FindMutable(name, type);
}

void Message::MoveToFront(std::size_t index) {
  if (index == 0) return;
  // The owning pointer is taken out before the erase, which would otherwise destroy the field. The
  // erase leaves a free slot, so the insert needs no new memory, and pointers to the field itself
  // stay valid.
  auto f = std::move(m_fields[index]);
  m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(index));
  m_fields.insert(m_fields.begin(), std::move(f));
}

// Either starts a new block with one item or rebuilds the existing block one item longer. In both
// cases the list and m_flattenedSize change only after the allocations have succeeded.
int Message::AddData(const std::string& name, VariantType type, const void* data, std::uint32_t size,
                     bool fixedSize) {
  if (name.size() > 255) {
    errno = EINVAL;
    return -1;
  }
  try {
    // Exact type match: a field of the same name and another type is another field.
    std::size_t index = m_fields.size();
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
      const auto& b = m_fields[i]->m_block;
      if (b[kNameLength] == name.size() &&
          std::memcmp(b.data() + kFieldHeaderSize, name.data(), name.size()) == 0 &&
          m_fields[i]->Type() == type) {
        index = i;
        break;
      }
    }

    if (index == m_fields.size()) {
      // An item size of 0 marks the counted layout, so a fixed item of zero bytes is stored as
      // counted too.
      const std::uint32_t itemSize = fixedSize ? size : 0;
      // One Int16 named "DisplayXPos" takes 28 + 11 + 2 = 41 bytes; a 4-byte String under that
      // name takes 28 + 11 + 4 + 4 = 47.
      const std::uint64_t length = kFieldHeaderSize + name.size() + (itemSize ? size : 4ull + size);
      // The whole archive's size must fit its 32-bit total word, not just this block.
      if (length > std::numeric_limits<std::uint32_t>::max() - m_flattenedSize) {
        errno = ENOMEM;
        return -1;
      }
      auto field = std::make_unique<MessageField>();
      auto& b = field->m_block;
      // Zero filling is what gives a null data pointer its zeroed item.
      b.assign(static_cast<std::size_t>(length), 0);
      PutU32(b.data() + kLink, 0);
      PutU32(b.data() + kAllocated, static_cast<std::uint32_t>(length));
      PutU32(b.data() + kLength, static_cast<std::uint32_t>(length));
      PutU32(b.data() + kItemSize, itemSize);
      PutU32(b.data() + kCount, 1);
      PutU32(b.data() + kType, static_cast<std::uint32_t>(type));
      b[kNameLength] = static_cast<std::uint8_t>(name.size());
      std::memcpy(b.data() + kFieldHeaderSize, name.data(), name.size());
      std::uint8_t* item = b.data() + kFieldHeaderSize + name.size();
      if (!itemSize) {
        PutU32(item, size);
        item += 4;
      }
      if (data && size) std::memcpy(item, data, size);
      // The size is raised after the insert, so an insert that throws leaves the total correct.
      m_fields.insert(m_fields.begin(), std::move(field));
      m_flattenedSize += static_cast<std::uint32_t>(length);
      return 0;
    }

    MessageField& field = *m_fields[index];
    const std::uint32_t itemSize = field.ItemSize();
    // The field's first item settled its layout, so fixedSize is ignored from here on. A size that
    // differs from a fixed layout is refused without setting errno.
    if (itemSize != 0 && size != itemSize) return -1;
    if (field.Count() == std::numeric_limits<std::int32_t>::max()) return -1;
    const std::uint64_t grow = itemSize ? size : 4ull + size;
    const std::uint64_t length = field.m_block.size() + grow;
    if (length > std::numeric_limits<std::uint32_t>::max() ||
        grow > std::numeric_limits<std::uint32_t>::max() - m_flattenedSize) {
      errno = ENOMEM;
      return -1;
    }
    // Build the grown block apart, so running out of memory leaves the field as it was.
    std::vector<std::uint8_t> b;
    // Reserving the final length first lets the copy and the resize share one allocation.
    b.reserve(static_cast<std::size_t>(length));
    b = field.m_block;
    b.resize(static_cast<std::size_t>(length), 0);
    std::uint8_t* item = b.data() + field.m_block.size();
    if (!itemSize) {
      PutU32(item, size);
      item += 4;
    }
    // The old block is still in place here, so data may even point into this same field.
    if (data && size) std::memcpy(item, data, size);
    PutU32(b.data() + kAllocated, static_cast<std::uint32_t>(length));
    PutU32(b.data() + kLength, static_cast<std::uint32_t>(length));
    PutU32(b.data() + kCount, static_cast<std::uint32_t>(field.Count() + 1));
    // Nothing from the swap onwards allocates, so block, total and position change together. A
    // second Int16 in the 41-byte field above makes it 43 bytes with a count of 2.
    field.m_block.swap(b);
    m_flattenedSize += static_cast<std::uint32_t>(grow);
    MoveToFront(index);
    return 0;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

int Message::AddInt16(const std::string& name, std::int16_t value) {
  return AddData(name, VariantType::Int16, &value, 2, true);
}

int Message::AddBool(const std::string& name, bool value) {
  const std::uint8_t b = value ? 1 : 0;
  return AddData(name, VariantType::Bool, &b, 1, true);
}

int Message::AddString(const std::string& name, const std::string& text) {
  // Text stops at its first NUL; without one, find gives npos and substr keeps it all. The stored
  // size includes the terminator, so "abc" becomes a 4-byte item.
  const std::string t = text.substr(0, text.find('\0'));
  return AddData(name, VariantType::String, t.c_str(), static_cast<std::uint32_t>(t.size() + 1), false);
}

// The nested archive is stored as its flattened bytes, so later changes to it do not reach this
// field. Any failure ends as ENOMEM, replacing the EINVAL that AddData sets for an overlong name.
int Message::AddMessage(const std::string& name, const Message& archive) {
  try {
    const std::vector<std::uint8_t> flat = archive.Flatten();
    if (AddData(name, VariantType::Archive, flat.data(), static_cast<std::uint32_t>(flat.size()), false) == 0)
      return 0;
  } catch (const std::bad_alloc&) {
  }
  errno = ENOMEM;
  return -1;
}

int Message::AddVariant(const std::string& name, const Variant& value) {
  try {
    // The value is stored in its own flattened form as a counted item, because its length can
    // differ from one item to the next.
    std::vector<std::uint8_t> flat(value.FlattenedSize());
    value.Flatten(flat.data(), flat.size());
    if (AddData(name, VariantType::Variant, flat.data(), static_cast<std::uint32_t>(flat.size()), false) == 0)
      return 0;
  } catch (const std::bad_alloc&) {
  }
  errno = ENOMEM;
  return -1;
}

int Message::FindData(const std::string& name, VariantType type, const void** data, std::uint32_t* size) const {
  const MessageField* f = FindField(name, type);
  if (!f) {
    errno = ENOENT;
    return -1;
  }
  // Looks only at the first item. ENOENT means that no field matched; a matching field with no
  // items gives -1 without setting errno.
  return FindData(f, 0, data, size);
}

int Message::FindData(const MessageField* field, std::int32_t index, const void** data, std::uint32_t* size) const {
  if (!field || !field->Item(index, data, size)) return -1;
  return 0;
}

int Message::FindInt16(const std::string& name, std::int16_t* value) const {
  const void* p;
  std::uint32_t n;
  // The size is checked as well as the type, since a block read from a buffer can claim Int16 with
  // items of another size. The value is copied out because it may be unaligned.
  if (FindData(name, VariantType::Int16, &p, &n) != 0 || n != 2) return -1;
  if (value) *value = ReadPod<std::int16_t>(p);
  return 0;
}

int Message::FindString(const std::string& name, std::string* text) const {
  const void* p;
  std::uint32_t n;
  if (FindData(name, VariantType::String, &p, &n) != 0) return -1;
  const auto* s = static_cast<const char*>(p);
  // An item from a buffer may lack its NUL, so the search is limited to n bytes and all n are
  // taken when none is found.
  const void* nul = std::memchr(s, 0, n);
  if (text) text->assign(s, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : n);
  return 0;
}

int Message::FindBool(const std::string& name, bool* value) const {
  const void* p;
  std::uint32_t n;
  if (FindData(name, VariantType::Bool, &p, &n) != 0 || n != 1) return -1;
  if (value) *value = *static_cast<const std::uint8_t*>(p) != 0;
  return 0;
}

// Accepts either rectangle type, both 16 bytes, and converts the integer form through a Variant.
// FindData rejects a null field, so it must run before field->Type(). The output pointer must not
// be null, unlike in the readers by name.
int Message::FindRect(const MessageField* field, std::int32_t index, VRect* out) const {
  const void* p;
  std::uint32_t n;
  if (FindData(field, index, &p, &n) != 0 || n != 16) return -1;
  if (field->Type() == VariantType::Rect) {
    *out = ReadPod<VRect>(p);
    return 0;
  }
  if (field->Type() == VariantType::IRect) {
    Variant v;
    v.SetIRect(ReadPod<VIRect>(p));
    *out = v.AsRect();
    return 0;
  }
  return -1;
}

// The mirror of FindRect: integer items are copied as they are, float ones go through Variant's
// conversion.
int Message::FindIRect(const MessageField* field, std::int32_t index, VIRect* out) const {
  const void* p;
  std::uint32_t n;
  if (FindData(field, index, &p, &n) != 0 || n != 16) return -1;
  if (field->Type() == VariantType::IRect) {
    *out = ReadPod<VIRect>(p);
    return 0;
  }
  if (field->Type() == VariantType::Rect) {
    Variant v;
    v.SetRect(ReadPod<VRect>(p));
    *out = v.AsIRect();
    return 0;
  }
  return -1;
}

// Works as FindRect does, with two 4-byte coordinates and so an 8-byte item.
int Message::FindPoint(const MessageField* field, std::int32_t index, VPoint* out) const {
  const void* p;
  std::uint32_t n;
  if (FindData(field, index, &p, &n) != 0 || n != 8) return -1;
  if (field->Type() == VariantType::Point) {
    *out = ReadPod<VPoint>(p);
    return 0;
  }
  if (field->Type() == VariantType::IPoint) {
    Variant v;
    v.SetIPoint(ReadPod<VIPoint>(p));
    *out = v.AsPoint();
    return 0;
  }
  return -1;
}

int Message::FindIPoint(const MessageField* field, std::int32_t index, VIPoint* out) const {
  const void* p;
  std::uint32_t n;
  if (FindData(field, index, &p, &n) != 0 || n != 8) return -1;
  if (field->Type() == VariantType::IPoint) {
    *out = ReadPod<VIPoint>(p);
    return 0;
  }
  if (field->Type() == VariantType::Point) {
    Variant v;
    v.SetPoint(ReadPod<VPoint>(p));
    *out = v.AsIPoint();
    return 0;
  }
  return -1;
}

int Message::FindVector3(const MessageField* field, std::int32_t index, VVector3* out) const {
  const void* p;
  std::uint32_t n;
  // The type is read before FindData gets to check the field, so null has to be tested here. There
  // is no integer form to convert from.
  if (!field || field->Type() != VariantType::Vector3) return -1;
  if (FindData(field, index, &p, &n) != 0 || n != 12) return -1;
  *out = ReadPod<VVector3>(p);
  return 0;
}

int Message::RemoveName(const std::string& name) {
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const auto& b = m_fields[i]->m_block;
    if (b[kNameLength] == name.size() && std::memcmp(b.data() + kFieldHeaderSize, name.data(), name.size()) == 0) {
      // Must come before the erase, which destroys the block that b refers to. Fields with the
      // same name and another type stay, so a second call can remove the next one.
      m_flattenedSize -= static_cast<std::uint32_t>(b.size());
      m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(i));
      return 0;
    }
  }
  errno = ENOENT;
  return -1;
}

// Where several types share the name, the frontmost field decides the answer.
int Message::GetInfo(const std::string& name, VariantType* type) const {
  const MessageField* f = FindField(name, VariantType::Void);
  if (!f) {
    errno = ENOENT;
    return -1;
  }
  if (type) *type = f->Type();
  return 0;
}

std::string Message::FieldNameAt(int index) const {
  const MessageField* f = FieldAt(index);
  return f ? f->Name() : std::string();
}

// Index 0 is the field added to most recently. Adding or removing fields shifts the indexes, so an
// index should not be kept across such calls.
const MessageField* Message::FieldAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_fields.size()) return nullptr;
  return m_fields[static_cast<std::size_t>(index)].get();
}

int Message::Flatten(void* buffer, std::size_t size) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (!out || size < kHeaderSize) {
    errno = E2BIG;
    return -1;
  }
  // The total at offset 0 is written last, once the blocks have been counted; code, the four
  // header words and the flags fill bytes 4 to 27.
  PutU32(out + 4, static_cast<std::uint32_t>(code));
  for (int i = 0; i < 4; ++i) PutU32(out + 8 + 4 * i, static_cast<std::uint32_t>(m_header[i]));
  PutU32(out + 24, m_flags & ~kFlagCleared);
  std::size_t offset = kHeaderSize;
  for (const auto& f : m_fields) {
    const auto& b = f->m_block;
    if (offset + b.size() > size) {
      errno = E2BIG;
      return -1;
    }
    std::memcpy(out + offset, b.data(), b.size());
    offset += b.size();
  }
  PutU32(out, static_cast<std::uint32_t>(offset));
  return 0;
}

std::vector<std::uint8_t> Message::Flatten() const {
  // Relies on m_flattenedSize matching the blocks exactly: too small and the inner Flatten would
  // stop early, too large and the result would end in spare zeros.
  std::vector<std::uint8_t> out(m_flattenedSize);
  Flatten(out.data(), out.size());
  return out;
}

int Message::Unflatten(const void* buffer, std::size_t size) {
  MakeEmpty();
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (!in || size < kHeaderSize) {
    platform::WriteOutputLine(platform::Format("Message::Unflatten() mismatch between size %d, and bytes read %d",
                                               static_cast<int>(size), 0));
    errno = EINVAL;
    return -1;
  }
  // The total may be smaller than size, in which case the bytes after it are ignored.
  const std::uint32_t total = GetU32(in);
  code = static_cast<std::int32_t>(GetU32(in + 4));
  for (int i = 0; i < 4; ++i) m_header[i] = static_cast<std::int32_t>(GetU32(in + 8 + 4 * i));
  m_flags = GetU32(in + 24) & ~kFlagCleared;

  // The walk trusts nothing: every block must lie inside both the stated total and the
  // buffer, and must be a whole field; a bad one stops it and the archive is refused.
  const std::uint64_t limit = total <= size ? total : 0;
  std::uint64_t offset = kHeaderSize;
  bool bad = total < kHeaderSize || total > size;
  while (!bad && offset < limit) {
    // A full field header must remain before its length word can be read.
    if (limit - offset < kFieldHeaderSize) {
      bad = true;
      break;
    }
    const std::uint32_t length = GetU32(in + offset + kLength);
    if (length < kFieldHeaderSize || length > limit - offset || !WellFormed(in + offset, length)) {
      bad = true;
      break;
    }
    try {
      auto field = std::make_unique<MessageField>();
      field->m_block.assign(in + offset, in + offset + length);
      // The copy holds exactly length bytes, whatever allocation size the buffer stated.
      PutU32(field->m_block.data() + kAllocated, length);
      // Inserting at the front reverses the order: blocks written as A, B are listed as B, A.
      m_fields.insert(m_fields.begin(), std::move(field));
    } catch (const std::bad_alloc&) {
      platform::WriteOutputLine("Message::Unflatten() out of memory");
      bad = true;
      break;
    }
    offset += length;
  }
  m_flattenedSize = total;
  if (bad || offset != total) {
    platform::WriteOutputLine(platform::Format("Message::Unflatten() mismatch between size %d, and bytes read %d",
                                               static_cast<int>(total), static_cast<int>(offset)));
    // Also resets m_flattenedSize, set from the stated total just above. The code, header words
    // and flags already read from the buffer remain.
    MakeEmpty();
    errno = EINVAL;
    return -1;
  }
  return 0;
}
