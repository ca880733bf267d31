// SPDX-License-Identifier: MIT
// A flattened archive, as the preference files and the launcher's own records carry it:
// unflatten it, and what a flatten of it writes must read back field for field.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "FuzzSupport.h"
#include "prefs/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Message m;
  if (m.Unflatten(data, size) != 0) {
    fuzz::Check(m.CountFields() == 0, "a failed unflatten leaves the archive empty");
    return 0;
  }
  const std::vector<std::uint8_t> flat = m.Flatten();
  fuzz::Check(flat.size() == m.FlattenedSize(), "Flatten writes FlattenedSize bytes");
  // Unflatten puts each field it reads in front, so one round trip reverses the fields
  // and a second one gives the same bytes again.
  Message again;
  fuzz::Check(again.Unflatten(flat.data(), flat.size()) == 0, "a flattened archive unflattens");
  fuzz::Check(again.CountFields() == m.CountFields(), "a round trip keeps every field");
  const std::vector<std::uint8_t> reversed = again.Flatten();
  Message third;
  fuzz::Check(third.Unflatten(reversed.data(), reversed.size()) == 0, "a reversed archive unflattens");
  fuzz::Check(third.Flatten() == flat, "two round trips give the same bytes");

  // The readers the XML writer and the launcher use, on every item of every field.
  for (int i = 0; i < m.CountFields(); ++i) {
    const MessageField* field = m.FieldAt(i);
    for (std::int32_t item = 0; item < field->Count() && item < 64; ++item) {
      const void* bytes;
      std::uint32_t length;
      m.FindData(field, item, &bytes, &length);
      VRect r;
      m.FindRect(field, item, &r);
      VIPoint p;
      m.FindIPoint(field, item, &p);
      VVector3 v;
      m.FindVector3(field, item, &v);
      if (field->Type() == VariantType::Archive && length > 0) {
        Message nested;
        nested.Unflatten(bytes, length);
      }
    }
    std::string text;
    m.FindString(field->Name(), &text);
  }
  try {
    Message copy(data, size);
    Message reversed(copy);
    fuzz::Check(reversed.CountFields() == copy.CountFields(), "a copy keeps every field");
  } catch (const std::invalid_argument&) {
    fuzz::Fail("the buffer constructor refuses what Unflatten took");
  }
  return 0;
}
