// SPDX-License-Identifier: MIT
#pragma once
// Keeps secrets out of a support bundle: every account name becomes "<account N>" where
// it stands as a whole name, and a password "<password>" wherever it stands, in any
// letter case. Texts are scrubbed as values, before they are encoded as JSON or XML, so
// the encoding stays whole whatever the names are.
//   Scrubber s; s.AddAccount("player"); s.AddPassword(pw);
//   std::string safe = s.Scrub(logText);
//   std::optional<std::string> prefs = ScrubPrefsXml(xml, s);

#include <optional>
#include <string>
#include <vector>

namespace support {

class Scrubber {
 public:
  // The account's number, from 1, the same for the same name (letter case aside).
  int AddAccount(const std::string& name);
  void AddPassword(const std::string& password);
  std::size_t AccountCount() const { return m_accounts; }
  // Every secret replaced in one pass over the text, the longest first where two start at
  // the same place; a replacement is never looked at again.
  std::string Scrub(const std::string& text) const;

 private:
  struct Secret {
    std::string lower, replacement;
    bool wholeName;  // names: only where no name character stands next to it
  };
  void Add(const std::string& text, const std::string& replacement, bool wholeName);
  std::vector<Secret> m_secrets;
  std::size_t m_accounts = 0;
};

// A character an account name may hold beside its ends: letters, digits, '_' and every
// byte of a UTF-8 sequence. Anything else ("/", ".", blanks, quotes) ends a name.
bool IsNameCharacter(char c);

// The account names a Prefs.xml text stores (the "Account<N>" fields of the launcher's
// record) go into the scrubber; the document comes back with their values replaced and
// every other mention scrubbed. nullopt when the text is not XML the launcher could read:
// then no name can be found, so the file must stay out of the bundle.
std::optional<std::string> ScrubPrefsXml(const std::string& xml, Scrubber& scrubber);

// The login that "nolaunch.arg" hands to the client: UN and PW lines. The file itself
// never goes into a bundle; its values are scrubbed from everything that does.
void AddNoLaunchSecrets(const std::string& text, Scrubber& scrubber);

}  // namespace support
