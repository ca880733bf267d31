// SPDX-License-Identifier: MIT
#pragma once
// Archive <-> XML element children, as the preference files hold them: one element per
// item named after its type, a field of other than one item as an "Array" element.
//   TiXmlElement e("Archive"); WriteArchive(cfg, &e); Message back = ReadArchive(&e);

#include <cstddef>
#include <string>

#include "prefs/Message.h"

class TiXmlDocument;
class TiXmlElement;

// No real preference file nests elements anywhere near this deep.
inline constexpr std::size_t kMaxXmlDepth = 256;

// The deepest element nesting TinyXML would reach parsing text (the root element is 1),
// found without building anything.
std::size_t XmlNestingDepth(std::string text);

// Parses a preference file's text into doc; false when it is not well-formed or nests
// deeper than kMaxXmlDepth (then doc is left empty). TinyXML steps over a UTF-8 lead
// byte's whole sequence without looking for the end, so the text is handed over with
// NUL bytes after it, which stop every one of its loops.
bool ParseXmlText(TiXmlDocument& doc, std::string text);

// Sets "code" and appends the fields in list order. Throws std::invalid_argument when a
// nested archive item does not unflatten.
void WriteArchive(const Message& archive, TiXmlElement* element);
Message ReadArchive(const TiXmlElement* element);
