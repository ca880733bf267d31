// SPDX-License-Identifier: MIT
#pragma once
// The launcher's process-wide state, put back between test cases through one door.
//   void SetUp() override { testsupport::ResetProcessState(); }

#include <vector>

struct DisplayDriver;

namespace testsupport {

// As a fresh process has it: the installation's folders and the site settings are found
// and read again at their next use, the timeouts and progress colours are the defaults,
// the display list is built again, the upkeep settings are
// the defaults (not the environment's), and this run has no dimension list yet. Doubles
// installed with platform::SetFs or SetClock are the caller's to remove.
void ResetProcessState();

// This run's display list in place of the one the system's facts give, until the next reset.
void SetDisplayDevices(std::vector<DisplayDriver> drivers);

}  // namespace testsupport
