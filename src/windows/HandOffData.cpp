// SPDX-License-Identifier: MIT
#include "windows/HandOffData.h"

#include "login/LoginRequest.h"

// Overwrites the seven texts in place, through pointers so that the members and not copies are
// cleared, then resets playReady so the value no longer announces a Play.
void HandOffData::Wipe() {
  for (std::string* s : {&userName, &password, &characterId, &serverAddress, &serverPort, &c1, &c2}) OverwriteText(*s);
  playReady = 0;
}
