// SPDX-License-Identifier: MIT
#include <string>

#include <gtest/gtest.h>

#include "supporttool/DesktopEntry.h"

namespace {

TEST(SupportDesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Row {
    const char* arg;
    const char* exec;
  } rows[] = {
      {"/opt/vm/Velmora.exe", "/opt/vm/Velmora.exe"},
      {"/home/me/My Games/Velmora.exe", "\"/home/me/My Games/Velmora.exe\""},
      {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
      {"/opt/a\"b/x", "\"/opt/a\\\\\"b/x\""},
      {"/opt/a\\b/x", "\"/opt/a\\\\\\\\b/x\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/`id`/x", "\"/opt/\\\\`id\\\\`/x\""},
      {"/opt/a;b/x", "\"/opt/a;b/x\""},
  };
  for (const Row& row : rows) EXPECT_EQ(support::ExecArgument(row.arg), row.exec) << row.arg;
}

TEST(SupportDesktopEntry, IdIsStableForThePathAndTheTextRefusesLineBreaks) {
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm/"));
  EXPECT_NE(support::DesktopEntryId("/opt/vm/"), support::DesktopEntryId("/opt/vm2/"));
  EXPECT_EQ(support::DesktopEntryId("/opt/vm/").size(), 16u);
  std::string why;
  std::optional<std::string> text = support::DesktopEntryText("/opt/vm/", "velmora-0123", "/opt/vm", why);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nName=Velmora Online (/opt/vm)\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=/opt/vm/Velmora.exe\n"), std::string::npos);
  EXPECT_NE(text->find("\nPath=/opt/vm/\n"), std::string::npos);
  EXPECT_NE(text->find("\nIcon=velmora-0123\n"), std::string::npos);
  EXPECT_NE(text->find("\nStartupWMClass=online.velmora.Launcher\n"), std::string::npos);
  EXPECT_FALSE(support::DesktopEntryText("/opt/v\nExec=/bin/evil/", "velmora-0123", "x", why));
  EXPECT_FALSE(support::DesktopEntryText("/opt/\xff/", "velmora-0123", "x", why));
  // GLib looks for the program before it expands "%%": env stands in front of such a path.
  text = support::DesktopEntryText("/opt/100%/", "velmora-0123", "/opt/100%", why);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nExec=env /opt/100%%/Velmora.exe\n"), std::string::npos) << *text;
}

TEST(SupportDesktopEntry, InstallationLabelsTellInstallationsApart) {
  struct Row {
    const char* root;
    const char* home;
    const char* label;
  } rows[] = {
      {"/home/me/Games/Velmora/", "/home/me", "Games/Velmora"},
      {"/home/me/Games/Velmora/", "/home/me/", "Games/Velmora"},
      {"/home/me/Velmora/", "/home/me", "Velmora"},
      {"/home/meg/Velmora/", "/home/me", "/home/meg/Velmora"},  // not below the home folder
      {"/opt/velmora/", "/home/me", "/opt/velmora"},
      {"/home/me/", "/home/me", "/home/me"},
      {"/srv/v/", "", "/srv/v"},
      {"/srv/v/", "/", "/srv/v"},
  };
  for (const Row& row : rows) EXPECT_EQ(support::InstallationLabel(row.root, row.home), row.label) << row.root;
}

}  // namespace
