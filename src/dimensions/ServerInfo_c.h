// SPDX-License-Identifier: MIT
#pragma once
// One dimension of "dimensions.txt": its login server, ports, version and texts.
//   ServerInfo_c entry;
//   std::size_t pos = 0;
//   while (entry.ParseEntry(text, pos)) if (Keep(entry)) list.push_back(entry);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ServerInfo_c {
 public:
  ServerInfo_c() = default;
  virtual ~ServerInfo_c() = default;
  ServerInfo_c(const ServerInfo_c&) = default;
  ServerInfo_c& operator=(const ServerInfo_c&) = default;

  // Reads the next STARTINFO ... ENDINFO block from the start of text and leaves in text
  // what was not read. False when no further usable block was found; a block without
  // its required keys shows "Missing data from dimensions!" first.
  bool ParseEntry(std::string& text);
  // The same from a cursor: reads from pos and leaves pos where ParseEntry(text) would
  // have cut the text. Reading a whole list this way costs its length once.
  //   std::size_t pos = 0;
  //   while (entry.ParseEntry(text, pos)) ...
  bool ParseEntry(std::string_view text, std::size_t& pos);
  // Back to the values of a new entry.
  void Reset();

  std::string m_strConnect;      // host name or dotted address; the address that answered
  std::string m_strDescription;  // identifying name ("SelectedDimension")
  std::string m_strVersion;      // client version, or "TESTCLIENT"
  std::string m_strUrl;          // optional login page address
  std::string m_strDisplayName;  // text of the dimension box
  std::vector<std::int32_t> m_Ports;  // the port that answered last is moved to the front
  std::int32_t m_nConnectedPort = 0;
  bool m_bUp = true;
  // The last connection test failed: the box shows " (Down)". Apart from m_bUp, which a
  // dimension that needs a patch or is older than the client also clears.
  bool m_bConnectionDown = false;
  bool m_bLocked = false;
  bool m_bNeedsPatch = false;
  bool m_bOldServer = false;
};

// The value of a "ports" line as numbers, the way the list reads it: "7501,,7502" gives
// 7501, 0, 7502 and a trailing comma adds nothing.
std::vector<std::int32_t> SplitPorts(const std::string& value);
