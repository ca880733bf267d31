// SPDX-License-Identifier: MIT
#include "ui/DialogFace.h"

#include <algorithm>
#include <cctype>

namespace ui {
namespace {

// The sizes are compared first because this form of std::equal would read past a shorter b. The
// cast is needed since tolower is undefined for negative char values.
bool SameFace(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The order is the preference, and a repeated name keeps its earliest place: for "Arial" it comes
// first and is skipped later.
std::vector<std::string> DialogFaceCandidates(const std::string& templateFace) {
  std::vector<std::string> faces;
  auto add = [&](const std::string& f) {
    if (f.empty()) return;
    for (const std::string& known : faces)
      if (SameFace(known, f)) return;
    faces.push_back(f);
  };
  add(templateFace);
  // "MS Shell Dlg" is a name that Windows maps to its dialog face, never a font file.
  if (SameFace(templateFace, "MS Shell Dlg") || SameFace(templateFace, "MS Shell Dlg 2") ||
      SameFace(templateFace, "MS Sans Serif")) {
    add("MS Sans Serif");
    add("Microsoft Sans Serif");
  }
  for (const char* f : {"Liberation Sans", "Arimo", "Arial", "Nimbus Sans", "Nimbus Sans L", "Helvetica"}) add(f);
  add("DejaVu Sans");
  return faces;
}

std::string ChooseDialogFace(const std::string& templateFace, const std::vector<std::string>& installed) {
  // Candidates form the outer loop, so their order decides, not that of the installed list. The
  // result has the installed spelling, or is empty when nothing matches.
  for (const std::string& candidate : DialogFaceCandidates(templateFace))
    for (const std::string& face : installed)
      if (SameFace(face, candidate)) return face;
  return {};
}

}  // namespace ui
