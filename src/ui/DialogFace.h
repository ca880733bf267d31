// SPDX-License-Identifier: MIT
#pragma once
// The face the windows are drawn with, chosen among the faces really installed: a
// toolkit asked for a missing face hands back the name it was given and draws with
// whatever the font library substitutes, so the layout would follow that guess.
//   std::string face = ui::ChooseDialogFace("MS Sans Serif", installedFamilies);
//   // "" -> the toolkit's own sans-serif face

#include <string>
#include <vector>

namespace ui {

// The faces tried for a template's face, in order: the face itself (and the TrueType
// face of the Windows dialog fonts), then faces with the metrics of Arial, on which the
// templates' 8-point sans-serif layout was measured, then DejaVu Sans.
std::vector<std::string> DialogFaceCandidates(const std::string& templateFace);

// The first candidate that is among installed (compared without regard to case), in
// the installed list's spelling; "" when none is: the toolkit's default sans-serif face.
std::string ChooseDialogFace(const std::string& templateFace, const std::vector<std::string>& installed);

}  // namespace ui
