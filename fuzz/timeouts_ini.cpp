// SPDX-License-Identifier: MIT
// Timeouts.ini: the network timeouts and progress colours. What was read must stay
// within the minimums and survive a write and a second read unchanged.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "common/ProgressColours.h"
#include "common/Timeouts.h"
#include "support/ProcessState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::Sandbox::Get();
  box.files.Reset();
  box.files.Put(box.Data() + "Timeouts.ini", fuzz::Text(data, size));
  testsupport::ResetProcessState();
  ReadTimeouts();
  const std::int32_t general = GeneralTimeout, dimension = DimensionTimeout;
  const RgbColour back = ProgressBackColour, bar = ProgressBarColour;
  fuzz::Check(general >= 5 && dimension >= 2, "the timeouts keep their minimums");
  WriteTimeouts();
  testsupport::ResetProcessState();
  ReadTimeouts();
  fuzz::Check(GeneralTimeout == general && DimensionTimeout == dimension, "written timeouts read back the same");
  fuzz::Check(ProgressBackColour == back && ProgressBarColour == bar, "written colours read back the same");
  return 0;
}
