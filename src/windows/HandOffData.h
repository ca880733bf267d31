// SPDX-License-Identifier: MIT
#pragma once
// What the main window's login leaves for the client's start: the login and, after a
// Play, the character and where the client joins the game. One value, moved from the
// window to the start-up sequence and on to the exit routine; never copied on the way.
//   HandOffData d = dlg.TakeHandOff();   // the window holds nothing of it afterwards

#include <string>

struct HandOffData {
  int playReady = 0;
  std::string userName, password, characterId, serverAddress, serverPort, c1, c2;
  // Overwrites the texts that carry the login, so it does not linger in memory.
  void Wipe();
};
