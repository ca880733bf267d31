// SPDX-License-Identifier: MIT
#pragma once
// The launcher's few lines on standard output.
//   platform::WriteOutputLine("Unable to find the root of the Velmora installation!", platform::Flush::Now);

#include <string>
#include <string_view>

namespace platform {

enum class Flush { Later, Now };

// Writes text and a line end to standard output, buffered with the rest of the process's
// output; Flush::Now sends it out before returning (a line written just before an abort).
void WriteOutputLine(std::string_view text, Flush flush = Flush::Later);

// Sends out what standard output (the C++ and the C streams) still holds. False when some
// of the process's output did not arrive (a full disk, a reader that went away); reason
// then gets the system's words for it, or stays empty when the system gave none.
bool FlushOutput(std::string& reason);

}  // namespace platform
