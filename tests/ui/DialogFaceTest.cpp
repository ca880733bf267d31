// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/DialogFace.h"

namespace {

// Gives ui::ChooseDialogFace the face a dialog template asks for and a list of installed faces,
// and checks which one it picks. The template's own face wins if it is installed; otherwise a
// fixed chain of substitutes is tried in order. An empty result leaves the choice to the toolkit.
TEST(DialogFace, FirstInstalledFaceOfTheChain) {
  struct Case {
    const char* name;
    const char* templateFace;
    // The order of this list does not matter: Arial stands first in one case, yet Liberation Sans
    // is chosen because it comes earlier in the chain.
    std::vector<std::string> installed;
    // Spelled as in the installed list, since names are matched whole but without regard to case:
    // "liberation sans" comes back in lower case.
    std::string chosen;
  };
  const Case cases[] = {
      {"only Debian's default fonts", "MS Sans Serif", {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Sans"},
       "DejaVu Sans"},
      {"a metric-compatible face before DejaVu", "MS Sans Serif", {"DejaVu Sans", "Liberation Sans", "Liberation Mono"},
       "Liberation Sans"},
      {"Liberation before Arimo and Arial", "MS Sans Serif", {"Arial", "Arimo", "Liberation Sans"}, "Liberation Sans"},
      {"Arimo alone", "MS Sans Serif", {"Noto Sans", "Arimo"}, "Arimo"},
      {"Nimbus Sans of a TeX or Ghostscript set", "MS Sans Serif", {"DejaVu Sans", "Nimbus Sans"}, "Nimbus Sans"},
      {"the template's own face wins", "MS Sans Serif", {"Liberation Sans", "MS Sans Serif"}, "MS Sans Serif"},
      {"the TrueType face of the Windows dialog font", "MS Sans Serif", {"Arial", "Microsoft Sans Serif"},
       "Microsoft Sans Serif"},
      {"MS Shell Dlg is no face of its own", "MS Shell Dlg", {"Arial", "MS Sans Serif"}, "MS Sans Serif"},
      {"case of the installed name is kept", "MS Sans Serif", {"liberation sans"}, "liberation sans"},
      {"a template face outside the chain", "Tahoma", {"DejaVu Sans", "Tahoma"}, "Tahoma"},
      {"none of the chain: the toolkit's default", "MS Sans Serif", {"Noto Sans", "Cantarell"}, ""},
      {"nothing installed", "MS Sans Serif", {}, ""},
      // A name that is only a prefix of a candidate is another face.
      {"no prefix matches", "MS Sans Serif", {"Liberation Sans Narrow", "DejaVu Sans Condensed"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ChooseDialogFace(c.templateFace, c.installed), c.chosen) << c.name;
}

}  // namespace
