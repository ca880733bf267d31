// SPDX-License-Identifier: MIT
#pragma once
// The launcher's few lines on standard output.
//   platform::WriteOutputLine("Unable to find the root of the Velmora installation!", platform::Flush::Now);

#include <string_view>

namespace platform {

enum class Flush { Later, Now };

// Writes text and a line end to standard output, buffered with the rest of the process's
// output; Flush::Now sends it out before returning (a line written just before an abort).
void WriteOutputLine(std::string_view text, Flush flush = Flush::Later);

}  // namespace platform
