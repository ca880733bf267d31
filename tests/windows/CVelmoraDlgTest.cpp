// SPDX-License-Identifier: MIT
// The main window driven by the headless front end's script, with a scripted network.
#include <gtest/gtest.h>

#include "dimensions/DirectoryTestSupport.h"
#include "dimensions/InetConnection_c.h"
#include "dimensions/LauncherConfig.h"
#include "platform/Process.h"
#include "windows/CVelmoraDlg.h"
#include "windows/MainWindowTexts.h"
#include "support/ProcessState.h"

using namespace testsupport;

namespace {

const platform::Ipv4 kLocal{127, 0, 0, 1};

// One entry for each status, seen from a client at 16.4.1. Aurora matches and answers, Borealis is
// newer, Cinder's port 7002 is not among the reachable ones and Dusk is older. Testbed, with no
// ordinary version, is not shown, so the box has four rows.
std::string DemoList() {
  return Block("Aurora", "16.4.1", 7001) + Block("Borealis", "16.4.2", 7001) + Block("Cinder", "16.4.1", 7002) +
         Block("Dusk", "16.4.0", 7001) + Block("Testbed", "TESTCLIENT", 7001);
}

// The items of one control in a dump line, e.g. "1008".
std::vector<std::string> DumpItems(const std::string& dump, int id) {
  std::vector<std::string> items;
  // The quotes and the ":{" belong to the pattern, so looking for control 1 does not find 1008.
  std::size_t at = dump.find("\"" + std::to_string(id) + "\":{");
  if (at == std::string::npos) return items;
  std::size_t list = dump.find("\"items\":[", at);
  std::size_t end = dump.find(']', list);
  // A search that starts at npos gives npos again, so both positions can be checked together here.
  if (list == std::string::npos || end == std::string::npos) return items;
  // The 9 skips the opening "items":[ itself. From "zero","two" the loop takes the text between
  // each pair of quotes, so an item may hold neither a quote nor a closing bracket.
  std::string body = dump.substr(list + 9, end - list - 9);
  for (std::size_t i = 0; i < body.size();) {
    std::size_t q = body.find('"', i);
    if (q == std::string::npos) break;
    std::size_t e = body.find('"', q + 1);
    items.push_back(body.substr(q + 1, e - q - 1));
    i = e + 1;
  }
  return items;
}

std::string DumpControl(const std::string& dump, int id) {
  std::size_t at = dump.find("\"" + std::to_string(id) + "\":{");
  if (at == std::string::npos) return {};
  // Cuts at the first closing brace, so a search for "visible":true cannot match a later control.
  // A control missing from the dump gives an empty text, in which the tests' searches find
  // nothing.
  return dump.substr(at, dump.find('}', at) - at + 1);
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Points the launcher at a scripted server on this machine, where port 7001 answers. The list is
  // not served yet: a test that leaves out ServeList sees a dimension server that cannot be
  // reached.
  void SetUp() override {
    DefineLauncherConfig();
    testsupport::ResetProcessState();
    WriteText(inst.Data() + "DimensionServer.url", "127.0.0.1:8080/dim/\n");
    net.lookups["127.0.0.1"] = {Resolved({kLocal})};
    net.reachable["127.0.0.1:7001"] = true;
  }
  // The key is the address from DimensionServer.url with the file name added.
  void ServeList() { net.files["127.0.0.1:8080/dim/dimensions.txt"] = DemoList(); }

  // Plays one script from window opening to window closing and returns the dialog's result. Each
  // call makes a new front end and a new dialog, but net and the saved configuration carry over,
  // so a test that loops has to reset those itself.
  int Run(const std::vector<std::string>& script, const std::string& screen = "1024x768") {
    // The old window goes before the front end it ran under.
    dlg.reset();
    ui.reset();
    ui = std::make_unique<ScriptedUi>(inst.root, script, screen);
    dlg = std::make_unique<CVelmoraDlg>();
    // The statuses and the button text come from comparing this version with the ones in the list.
    dlg->SetLocalVersion("16.4.1", false);
    dlg->SetNetwork(&net);
    ui::SetMainWindow(dlg.get());
    int result = dlg->DoModal();
    // Only the registration ends here. The dialog object stays in dlg, so tests can read its
    // controls or call its methods after the window has closed.
    ui::SetMainWindow(nullptr);
    return result;
  }
  // One line for each "dump" step, in script order.
  std::vector<std::string> Dumps() const {
    std::vector<std::string> out;
    for (const auto& l : ui->Lines())
      if (l.find("\"event\":\"state\"") != std::string::npos) out.push_back(l);
    return out;
  }
  // Loads, changes and stores the whole configuration, so keys that the change does not touch keep
  // their values.
  void Save(const std::function<void(Message&)>& change) {
    Message cfg = LoadLauncherConfig();
    change(cfg);
    StoreLauncherConfig(cfg);
  }

  TempInstallation inst;
  FakeNetwork net;
  // Declared before dlg, so at the end of a test the dialog is destroyed first and its front end
  // after it.
  std::unique_ptr<ScriptedUi> ui;
  std::unique_ptr<CVelmoraDlg> dlg;
};

TEST_F(MainWindowTest, DimensionBoxListsTheDimensionsWithTheirStatus) {
  ServeList();
  EXPECT_EQ(Run({"wait 1200", "dump"}), ui::IDCANCEL);
  ASSERT_EQ(Dumps().size(), 1u);
  const std::string d = Dumps()[0];
  // Four of the five entries served: Testbed is left out.
  EXPECT_EQ(DumpItems(d, 1008), (std::vector<std::string>{"Aurora", "Borealis", "Cinder", "Dusk"}));
  EXPECT_NE(DumpControl(d, 1008).find("\"visible\":true"), std::string::npos);
  EXPECT_NE(DumpControl(d, 1017).find("\"visible\":true"), std::string::npos);
  EXPECT_NE(DumpControl(d, 1).find("\"text\":\"Login\""), std::string::npos);
  EXPECT_EQ(JsonField(d, "title"),
            "Velmora Online - Local Version: 16.4.1 - Remote version: 16.4.1 - Expansion: None/JD (Small Client)");
  // One dimension is tested, not the whole list. With no choice saved, that is the first row.
  EXPECT_EQ(net.Calls("test "), std::vector<std::string>{"test 127.0.0.1:7001"});
  EXPECT_TRUE(ui->Messages().empty());
}

TEST_F(MainWindowTest, ASingleDimensionKeepsTheBoxHidden) {
  net.files["127.0.0.1:8080/dim/dimensions.txt"] = Block("Aurora", "16.4.1", 7001);
  Run({"wait 1200", "dump"});
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_NE(DumpControl(Dumps()[0], 1008).find("\"visible\":false"), std::string::npos);
  EXPECT_NE(DumpControl(Dumps()[0], 1017).find("\"visible\":false"), std::string::npos);
  // The box is hidden but still filled, so its one dimension can be selected.
  EXPECT_EQ(DumpItems(Dumps()[0], 1008), std::vector<std::string>{"Aurora"});
}

TEST_F(MainWindowTest, SavedDimensionIsSelectedAndTested) {
  // The first row is saved in lower case to show that the name is matched without regard to case.
  // Of the three, only the older server disables the button: a newer one turns it into Patch, and
  // one that is down is refused when the player tries to log in.
  const struct {
    const char* saved;
    int row;
    const char* text;
    const char* button;
    bool loginEnabled;
  } cases[] = {
      {"borealis", 1, "Borealis (Need patch)", "Patch", true},
      {"Cinder", 2, "Cinder (Down)", "Login", true},
      {"Dusk", 3, "Dusk (Old server)", "Login", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    // The configuration, process state and call list are shared by all rows, so each row starts by
    // clearing what the last one left.
    DefineLauncherConfig();
    testsupport::ResetProcessState();
    net.calls.clear();
    ServeList();
    Save([&](Message& cfg) { ReplaceString(cfg, "SelectedDimension", c.saved); });
    Run({"wait 1200", "dump"});
    ASSERT_EQ(Dumps().size(), 1u);
    const std::string d = Dumps()[0];
    // The mark is added to the text of the selected row once its status is known.
    EXPECT_EQ(DumpItems(d, 1008)[c.row], c.text);
    EXPECT_NE(DumpControl(d, 1008).find("\"selected\":" + std::to_string(c.row)), std::string::npos);
    EXPECT_NE(DumpControl(d, 1).find(std::string("\"text\":\"") + c.button + "\""), std::string::npos);
    EXPECT_NE(DumpControl(d, 1).find(c.loginEnabled ? "\"enabled\":true" : "\"enabled\":false"), std::string::npos);
    // The rows that are not selected are not tested.
    EXPECT_EQ(net.Calls("test ").size(), 1u);
  }
}

TEST_F(MainWindowTest, ChangingTheDimensionSavesItAndTestsIt) {
  ServeList();
  // Rows count from 0, so this picks the fourth, Dusk.
  Run({"wait 1200", "select 1008 3", "wait 300", "dump"});
  EXPECT_EQ(ConfigString(LoadLauncherConfig(), "SelectedDimension").value_or(""), "Dusk");
  // The list is downloaded once; the second update only tests the new choice.
  EXPECT_EQ(net.Calls("file 127.0.0.1:8080").size(), 1u);
  // One test for the first row when the window opened and one for Dusk after the change.
  EXPECT_EQ(net.Calls("test ").size(), 2u);
}

// ServeList is not called, so the download fails each time.
TEST_F(MainWindowTest, UnreachableDimensionServer) {
  const std::string error =
      "Error getting valid dimensions from the dimension-server.\nIf the problem persists, try to increase the "
      "dimension-check timeout under Advanced Settings.\nIf this does not solve the problem, contact " +
      Site().SupportContact +
      "\n\nClick 'Retry' to try again, click 'Abort' to quit, or click 'Ignore' to ignore this message.";
  {
    SCOPED_TRACE("retry, then abort");
    EXPECT_EQ(Run({"wait 1500", "retry", "abort", "wait 1500"}), ui::IDCANCEL);
    // The retry downloads again and fails in the same way, which gives the same message a second
    // time. Abort then ends the window.
    EXPECT_EQ(ui->Messages(), (std::vector<std::string>{error, error}));
    EXPECT_EQ(JsonField(ui->MessageLines()[0], "buttons"), "abortretryignore");
    EXPECT_EQ(JsonField(ui->MessageLines()[0], "icon"), "information");
    EXPECT_EQ(net.Calls("file 127.0.0.1:8080").size(), 2u);
  }
  {
    SCOPED_TRACE("ignore");
    // Forgets the two downloads of the block above, since net is shared by both.
    net.calls.clear();
    Run({"wait 1500", "ignore", "wait 300", "dump"});
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{error});
    ASSERT_EQ(Dumps().size(), 1u);
    // After Ignore the window stays open without a list: the box is empty, the login button is
    // enabled and the title has no remote version.
    EXPECT_TRUE(DumpItems(Dumps()[0], 1008).empty());
    EXPECT_NE(DumpControl(Dumps()[0], 1).find("\"enabled\":true"), std::string::npos);
    EXPECT_EQ(JsonField(Dumps()[0], "title"), "Velmora Online - Local Version: 16.4.1");
  }
}

TEST_F(MainWindowTest, CachedListStandsInWithAWarning) {
  // The copy lies in the launcher's data folder and nothing is served, so the four rows checked
  // below can only come from this file.
  WriteText(inst.Data() + "dimensions.txt", DemoList());
  Run({"wait 1500", "ok", "wait 300", "dump"});
  ASSERT_EQ(ui->MessageLines().size(), 1u);
  EXPECT_EQ(ui->Messages()[0], "Warning: Could not retrieve dimension information. Using cached data.");
  EXPECT_EQ(JsonField(ui->MessageLines()[0], "icon"), "exclamation");
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_EQ(DumpItems(Dumps()[0], 1008).size(), 4u);
}

TEST_F(MainWindowTest, AccountNameAndPasswordLengths) {
  ServeList();
  // Lengths on both sides of each limit: 39 and 19 characters are accepted, 40 and 20 are refused.
  const std::string name39(39, 'a'), name40(40, 'b');
  const std::string pass19(19, 'p'), pass20(20, 'q');
  // After each value that is too long, the script works another control before the "ok" that
  // answers the message. The values set afterwards are exactly at the limit and bring no further
  // message.
  Run({"wait 1200", "set 1003 " + name40, "set 1004 x", "ok", "set 1003 " + name39, "set 1004 " + pass20,
       "check 1029 1", "ok", "set 1004 " + pass19, "check 1029 0", "dump"});
  EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"Playername can not be more than 39 characters!",
                                                      "Password can not be more than 19 characters!"}));
  ASSERT_EQ(Dumps().size(), 1u);
  // The accepted name has become an entry of the account box, and the next line finds it saved as
  // the selected account, number 0.
  EXPECT_EQ(DumpItems(Dumps()[0], 1003), std::vector<std::string>{name39});
  EXPECT_EQ(ConfigInt16(LoadLauncherConfig(), "SelectedAccount").value_or(-1), 0);
  // The password field shows stars.
  EXPECT_NE(DumpControl(Dumps()[0], 1004).find("\"text\":\"" + std::string(19, '*') + "\""), std::string::npos);
}

TEST_F(MainWindowTest, SavedAccountsAndDeleteName) {
  ServeList();
  Save([](Message& cfg) {
    ReplaceInt16(cfg, "NumAccounts", 3);
    // Out of range on purpose: with three accounts the valid numbers are 0 to 2, and the window
    // falls back to 0, as the first dump shows.
    ReplaceInt16(cfg, "SelectedAccount", 5);
    cfg.AddString("Account0", "zero");
    cfg.AddString("Account1", "one");
    cfg.AddString("Account2", "two");
  });
  // Selects the second entry, "one", asks for its removal and confirms. The two dumps show the box
  // before and after.
  Run({"wait 700", "dump", "select 1003 1", "click 1062", "yes", "dump"});
  ASSERT_EQ(Dumps().size(), 2u);
  EXPECT_EQ(DumpItems(Dumps()[0], 1003), (std::vector<std::string>{"zero", "one", "two"}));
  EXPECT_NE(DumpControl(Dumps()[0], 1003).find("\"selected\":0"), std::string::npos);
  EXPECT_EQ(ui->Messages(),
            std::vector<std::string>{"Are you sure you would like to remove username and password for the entry 'one' ?"});
  EXPECT_EQ(DumpItems(Dumps()[1], 1003), (std::vector<std::string>{"zero", "two"}));
  Message cfg = LoadLauncherConfig();
  // Deleting leaves a gap: Account1 is gone while Account2 keeps its number and the count stays at
  // 3. Code that reads the accounts must therefore cope with a missing one.
  EXPECT_FALSE(ConfigString(cfg, "Account1").has_value());
  EXPECT_EQ(ConfigInt16(cfg, "NumAccounts").value_or(0), 3);  // rewritten by the next login
}

TEST_F(MainWindowTest, WindowPositionRules) {
  // The window is 800 by 600 and is centred unless a usable position was saved: on 1024x768 that
  // gives (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84. A screen smaller than the window is
  // filled from 0, 0. On 1280x1024 the position 300, 200 is kept, since 1100 and 800 lie inside,
  // while -1 counts as unusable and gives 240, 212.
  const struct {
    const char* screen;
    int savedX, savedY;  // -2: not saved
    ui::Rect want;
  } cases[] = {
      {"1024x768", -2, -2, {112, 84, 912, 684}},
      {"640x480", -2, -2, {0, 0, 640, 480}},
      {"1024x768", 300, 200, {112, 84, 912, 684}},  // 300 + 800 does not end inside the screen
      {"1280x1024", 300, 200, {300, 200, 1100, 800}},
      {"1280x1024", -1, 200, {240, 212, 1040, 812}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + std::to_string(c.savedX));
    // Closing the window saves its position, so without this each row would start from the one
    // before.
    DefineLauncherConfig();
    if (c.savedX != -2)
      Save([&](Message& cfg) {
        ReplaceInt16(cfg, "DisplayXPos", static_cast<std::int16_t>(c.savedX));
        ReplaceInt16(cfg, "DisplayYPos", static_cast<std::int16_t>(c.savedY));
      });
    Run({"close"}, c.screen);
    // The dialog has been closed but still knows its last rectangle.
    EXPECT_EQ(dlg->GetWindowRect(), c.want);
    // Closing saves where the window was.
    Message cfg = LoadLauncherConfig();
    // The fallback of -100 equals none of the expected positions, so a value that was not saved
    // fails the check.
    EXPECT_EQ(ConfigInt16(cfg, "DisplayXPos").value_or(-100), c.want.left);
    EXPECT_EQ(ConfigInt16(cfg, "DisplayYPos").value_or(-100), c.want.top);
  }
}

TEST_F(MainWindowTest, LoginChecksTheDimensionAndTheInputs) {
  ServeList();
  Save([](Message& cfg) { ReplaceString(cfg, "SelectedDimension", "Cinder"); });
  // The first Enter meets Cinder, which is down. After the change to Aurora the second Enter finds
  // the name and password empty. The third passes both checks, so there is no third message.
  Run({"wait 1200", "key enter", "ok", "select 1008 0", "wait 300", "key enter", "ok", "set 1003 player",
       "set 1004 secret", "key enter", "wait 300", "dump"});
  EXPECT_EQ(ui->Messages(),
            (std::vector<std::string>{"The Dimension you selected Cinder is down at the moment.\nPlease select a valid Dimension.",
                                      "You have to type in your username and password to log in to Velmora Online."}));
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_NE(DumpControl(Dumps()[0], 1).find("\"enabled\":true"), std::string::npos);
  EXPECT_NE(DumpControl(Dumps()[0], 1003).find("\"enabled\":true"), std::string::npos);
}

// Login decides from the selected entry's flags. A dimension whose own name holds a
// mark's words, that answered and matches the client, is logged in to: the text-based
// decision refused "Dusk (Old server)" as older and started the patcher for
// "Borealis (Need patch)", ending the window.
TEST_F(MainWindowTest, LoginDecidesFromTheEntryNotFromMarksInItsName) {
  // Both names end in the words that the launcher itself adds as a mark, yet their version is
  // 16.4.1 and their port answers, so neither has a status to report.
  const struct {
    const char* name;
  } rows[] = {{"Borealis (Need patch)"}, {"Dusk (Old server)"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DefineLauncherConfig();
    testsupport::ResetProcessState();
    net.files["127.0.0.1:8080/dim/dimensions.txt"] = Block("Aurora", "16.4.1", 7001) + Block(row.name, "16.4.1", 7001);
    Save([&](Message& cfg) { ReplaceString(cfg, "SelectedDimension", row.name); });
    EXPECT_EQ(Run({"wait 1200", "dump", "key enter", "ok", "close"}), ui::IDCANCEL);
    ASSERT_FALSE(Dumps().empty());
    // The row shows the name with nothing added.
    EXPECT_EQ(DumpItems(Dumps()[0], 1008)[1], row.name);
    EXPECT_NE(DumpControl(Dumps()[0], 1).find("\"text\":\"Login\""), std::string::npos);
    // Being asked for the name and password shows that the dimension checks were passed.
    EXPECT_EQ(ui->Messages(),
              std::vector<std::string>{"You have to type in your username and password to log in to Velmora Online."});
  }
}

TEST_F(MainWindowTest, PagesInTheTextView) {
  ServeList();
  WriteText(inst.Data() + "velmoralauncher.url", "SHOWURL=http://127.0.0.1:8080/news.html\r\nERRORURL=http://127.0.0.1:8080/e/\r\n");
  // What stands between the two markers is the page. The text view drops the line break after the
  // first marker and turns <br> into \r\n.
  net.files["127.0.0.1:8080/news.html"] = "<!--VMMSG.begin -->\nNews<br>today<!--VMMSG.end -->";
  Run({"wait 700", "dump"});
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_EQ(JsonField(DumpControl(Dumps()[0], 1023), "text"), "News\r\ntoday");

  // Unreachable pages: the show page and an error page fall back to their own texts.
  net.files.erase("127.0.0.1:8080/news.html");
  dlg->ShowPage("http://127.0.0.1:8080/news.html");
  EXPECT_EQ(dlg->GetItemText(CVelmoraDlg::IDC_TEXTVIEW),
            "Sorry, can't connect to " + Site().ProductSite + "!\r\nPlease check that your Internet connection is OK, or contact " +
                Site().SupportContact);
  dlg->ShowErrorPage(33, 5);
  // The two numbers make the file name: 33 and 5 give 33-5.html.
  EXPECT_EQ(net.calls.back(), "file 127.0.0.1:8080/e/33-5.html");
  EXPECT_EQ(dlg->GetItemText(CVelmoraDlg::IDC_TEXTVIEW),
            "An error occurred while Talking to the server (Error 33).\r\n\r\nCan not connect to " + Site().ProductSite +
                " to give you information on what the error is.\r\nPlease check that your Internet connection is OK.");
  EXPECT_NE(ReadText(inst.root + "/client/Velmora.err")
                .find("Server reported error; browsing to \"http://127.0.0.1:8080/e/33-5.html\""),
            std::string::npos);
}

TEST_F(MainWindowTest, ErrorKeyOpensOnTheErrorPage) {
  ServeList();
  // This base has no slash at the end, unlike the one in the test above, and the page is still
  // fetched from /e/7.html. The E12 line sends the key to page 7.
  WriteText(inst.Data() + "velmoralauncher.url", "SHOWURL=http://127.0.0.1:8080/news.html\r\nERRORURL=http://127.0.0.1:8080/e\r\nE12=7\r\n");
  net.files["127.0.0.1:8080/e/7.html"] = "<!--VMMSG.begin -->\nError seven<!--VMMSG.end -->";
  // Built by hand instead of through Run, because the error key has to be set between making the
  // dialog and DoModal.
  ui = std::make_unique<ScriptedUi>(inst.root, std::vector<std::string>{"dump"});
  dlg = std::make_unique<CVelmoraDlg>();
  dlg->SetLocalVersion("16.4.1", false);
  dlg->SetNetwork(&net);
  // Written in lower case although the file says E12, so the lookup ignores case.
  dlg->m_strErrorKey = "e12";
  dlg->DoModal();
  // The error page takes the place of the show page, which is not even requested.
  EXPECT_TRUE(net.Calls("file 127.0.0.1:8080/news.html").empty());
  ASSERT_EQ(Dumps().size(), 1u);
  EXPECT_EQ(JsonField(DumpControl(Dumps()[0], 1023), "text"), "Error seven");
}

TEST_F(MainWindowTest, SettingsButtonOpensTheSheet) {
  ServeList();
  // The first click opens the sheet and the second closes it, so the dump is of the main window
  // again.
  Run({"wait 700", "click 1013", "click 2", "dump"});
  bool sheet = false;
  for (const auto& l : ui->Lines())
    if (l.find("\"caption\":\"Settings\"") != std::string::npos) sheet = true;
  EXPECT_TRUE(sheet) << ReadText(ui->transcriptPath);
  EXPECT_EQ(Dumps().size(), 1u);  // back in the main window afterwards
}

TEST_F(MainWindowTest, NewWindowsOpenOnlyWebAddressesOutside) {
  ServeList();
  Run({"close"});
  // The view never opens the window itself; a local file or program is not handed on.
  EXPECT_TRUE(dlg->OnWebNewWindow(CVelmoraDlg::IDC_BROWSER, "file:///bin/sh"));
  EXPECT_NE(ReadText(inst.root + "/client/Velmora.err").find("Not opening \"file:///bin/sh\": not an http or https address"),
            std::string::npos);
}

// A dimension's login page, the show page and the error pages come from servers the
// player does not control: url=file:///… showed the player's own file in the view, a
// data: address ran script that called out. Only web pages are shown; the launcher's own
// text stands in, in the text view and in the page view alike.
TEST_F(MainWindowTest, PagesThatAreNoWebPagesAreRefused) {
  ServeList();
  // A base that is no web address names a folder beside the launcher: no web page either.
  WriteText(inst.Data() + "velmoralauncher.url", "ERRORURL=errors\r\n");
  Run({"close"});
  const std::string showText = MainWindowTexts::ShowPageFallbackText();
  // Covers other schemes, a scheme in capitals, a bare path, and an http address that is refused
  // for the tab inside it.
  const char* const refused[] = {
      "file:///etc/passwd", "FILE:///home/player/.ssh/id_rsa", "data:text/html,<script>fetch('http://x/')</script>",
      "javascript:alert(1)", "steam://run/1", "/etc/passwd", "about:blank", "http://127.0.0.1/\tx",
  };
  for (const char* address : refused) {
    SCOPED_TRACE(address);
    // Compared again after the call, to show that a refused address causes no request.
    const std::size_t calls = net.calls.size();
    // Clears the text of the previous row, which would otherwise pass the check below without
    // ShowPage having done anything.
    dlg->SetItemText(CVelmoraDlg::IDC_TEXTVIEW, "before");
    dlg->ShowPage(address);
    EXPECT_EQ(net.calls.size(), calls) << "fetched";
    EXPECT_EQ(dlg->GetItemText(CVelmoraDlg::IDC_TEXTVIEW), showText);
    EXPECT_NE(ReadText(inst.root + "/client/Velmora.err")
                  .find("Not showing the page \"" + std::string(address) + "\": not an http or https address"),
              std::string::npos);
  }
  // With -1 as the second number the name is just 7.html, not a pair such as 33-5.html. The base
  // "errors" makes it errors/7.html, which is refused.
  dlg->ShowErrorPage(7, -1);
  EXPECT_NE(dlg->GetItemText(CVelmoraDlg::IDC_TEXTVIEW).find("(Error 7)"), std::string::npos);
  EXPECT_NE(ReadText(inst.root + "/client/Velmora.err")
                .find("errors/7.html\": not an http or https address"),
            std::string::npos);

  // With the page view the view gets the launcher's own page (no address), never the file.
  WriteText(inst.Data() + "velmoralauncher.url", "SHOWURL=file:///etc/passwd\r\n");
  ui.reset();
  ui = std::make_unique<ScriptedUi>(inst.root, std::vector<std::string>{"close"});
  dlg = std::make_unique<CVelmoraDlg>();
  dlg->SetLocalVersion("16.4.1", false);
  dlg->SetNetwork(&net);
  // Uses the page view this time, so what was shown is read from the "navigate" events and not
  // from the text control.
  dlg->m_bWebBrowser = 1;
  dlg->DoModal();
  std::vector<std::string> urls;
  for (const auto& l : ui->Lines())
    if (JsonField(l, "event") == "navigate") urls.push_back(JsonField(l, "url"));
  // Without this the loop below would also pass if the view had not been sent anywhere.
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.front(), "");
  for (const std::string& url : urls) EXPECT_EQ(url.find("file:"), std::string::npos) << url;
}

TEST_F(MainWindowTest, AccountPageWithoutABrowserOpenerSaysSo) {
  ServeList();
  WriteText(inst.Data() + "velmoralauncher.url", "ACCOUNTURL=http://127.0.0.1:8080/account.html\r\n");
  Run({"close"});
  const std::string oldPath = platform::GetEnv("PATH").value_or("");
  // With a folder that does not exist as the whole search path, xdg-open cannot be found even
  // where it is installed.
  platform::PutEnv("PATH=" + inst.root + "/no-such-folder");
  // Capturing starts after the window has closed, so the text holds what the three calls below
  // print.
  testing::internal::CaptureStderr();
  // Pressed again, and a page asking for a window of its own: the player hears it once.
  dlg->OnAccountPage();
  dlg->OnAccountPage();
  dlg->OnWebNewWindow(CVelmoraDlg::IDC_BROWSER, "http://127.0.0.1:8080/news.html");
  const std::string terminal = testing::internal::GetCapturedStderr();
  // Put back before the checks, because the environment is shared with the tests that follow.
  platform::PutEnv("PATH=" + oldPath);
  const std::string log = ReadText(inst.root + "/client/Velmora.err");
  EXPECT_NE(log.find("Not opening the account page \"http://127.0.0.1:8080/account.html\": no program to open web "
                     "pages (xdg-open) was found"),
            std::string::npos)
      << log;
  // The address itself was acceptable; the missing program is the sole reason to be logged.
  EXPECT_EQ(log.find("not an http or https address"), std::string::npos);
  // Names the account page, the first address asked for. The news page of the third call gets no
  // box of its own.
  const std::string told =
      "The launcher could not open the page in your web browser: no program to open web pages (xdg-open) was "
      "found.\nYou can open it yourself at this address:\nhttp://127.0.0.1:8080/account.html";
  int boxes = 0;
  for (const auto& l : ui->Lines())
    if (JsonField(l, "event") == "message") {
      ++boxes;
      EXPECT_EQ(JsonField(l, "text"), told);
    }
  EXPECT_EQ(boxes, 1) << ReadText(ui->transcriptPath);
  const std::string said =
      "Velmora.exe: web pages cannot be opened outside the launcher: no program to open web pages (xdg-open) was found\n";
  EXPECT_NE(terminal.find(said), std::string::npos) << terminal;
  // The first and the last occurrence are at the same place, so the line was printed exactly once.
  EXPECT_EQ(terminal.find(said), terminal.rfind(said)) << terminal;
}

}  // namespace
