#pragma once
// Archive <-> XML element children, as the preference files hold them: one element per
// item named after its type, a field of other than one item as an "Array" element.
//   TiXmlElement e("Archive"); WriteArchive(cfg, &e); Message back = ReadArchive(&e);

#include "prefs/Message.h"

class TiXmlElement;

// Sets "code" and appends the fields in list order. Throws std::invalid_argument when a
// nested archive item does not unflatten.
void WriteArchive(const Message& archive, TiXmlElement* element);
Message ReadArchive(const TiXmlElement* element);
