// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"

namespace {

using ui::ControlKind;
namespace st = ui::style;

// The one template behind the tests below, which drive ui::Dialog as a plain model with no window
// on screen. It has a sorted and an unsorted combo box, a list box, a progress bar, a hidden and
// disabled edit field, and a check box, so each test can address the kind it needs by id.
const ui::DialogTemplate kModel = {
    501, "Model", "MS Sans Serif", 8, 200, 100, 0,
    {
        {10, ControlKind::ComboBox, "", 0, 0, 50, 60, st::DropDownList | st::Sorted, ""},
        {11, ControlKind::ComboBox, "", 0, 0, 50, 60, st::DropDown, ""},
        {12, ControlKind::ListBox, "", 0, 0, 50, 60, 0, ""},
        {13, ControlKind::ProgressBar, "", 0, 0, 50, 10, 0, ""},
        {14, ControlKind::Edit, "start", 4, 8, 40, 12, st::Hidden | st::Disabled, ""},
        {15, ControlKind::CheckBox, "Tick", 0, 0, 40, 8, st::AutoCheck, ""},
        {-1, ControlKind::Static, "label", 0, 0, 40, 8, 0, ""},
    }};

// Records what reaches the handlers, so that a test can tell who dealt with a command. OnOK and
// OnCancel only count and do not call the base class, so the dialog is not ended by them.
class ModelDialog : public ui::Dialog {
 public:
  // Builds the controls at once, so they can be used without Create or DoModal.
  ModelDialog() : Dialog(&kModel) { BuildControls(); }
  bool OnCommand(int id, int notification) override {
    commands.push_back(id);
    return id == handledId;
  }
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
  std::vector<int> commands;
  // Matches no id used here, so OnCommand reports commands as not handled unless a test sets this.
  int handledId = -100;
  int oks = 0, cancels = 0;
};

std::vector<std::string> Items(const ui::Dialog& d, int id) {
  std::vector<std::string> out;
  for (int i = 0; i < d.GetCount(id); ++i) out.push_back(d.GetLBText(id, i));
  return out;
}

TEST(DialogModel, BuildsControlsFromTheTemplate) {
  ModelDialog d;
  EXPECT_EQ(d.GetWindowText(), "Model");
  EXPECT_EQ(d.GetItemText(14), "start");
  EXPECT_FALSE(d.IsItemVisible(14));
  EXPECT_FALSE(d.IsItemEnabled(14));
  EXPECT_TRUE(d.IsItemEnabled(10));
  // 8-point "MS Sans Serif" base units: 6 x 13 pixels, x/4 and y/8 per dialog unit.
  EXPECT_EQ(d.GetItemRect(14), (ui::Rect{6, 13, 66, 33}));
  // The height is 100 * 13 / 8 = 162.5, which comes out as 163. The edit field's lower edge is
  // rounded the same way, from 20 * 13 / 8 = 32.5 to 33.
  EXPECT_EQ(d.GetClientRect(), (ui::Rect{0, 0, 300, 163}));
}

TEST(DialogModel, SortedBoxesInsertInOrderWithoutRegardToCase) {
  ModelDialog d;
  struct Row {
    const char* add;
    int index;
  } rows[] = {{"beta", 0}, {"Alpha", 0}, {"delta", 2}, {"Charlie", 2}, {"alpha", 1}};
  // AddString returns the place where the entry landed. "Charlie" goes in at 2, before "delta";
  // "alpha" equals "Alpha" apart from case and goes in after it, at 1.
  for (const Row& r : rows) EXPECT_EQ(d.AddString(10, r.add), r.index) << r.add;
  EXPECT_EQ(Items(d, 10), (std::vector<std::string>{"Alpha", "alpha", "beta", "Charlie", "delta"}));
  // An unsorted box appends.
  EXPECT_EQ(d.AddString(11, "b"), 0);
  EXPECT_EQ(d.AddString(11, "a"), 1);
}

TEST(DialogModel, FindStringExactIgnoresCaseAndWrapsAfterTheStart) {
  ModelDialog d;
  for (const char* s : {"one", "Two", "three", "TWO"}) d.AddString(12, s);
  // The search begins after startAfter, and -1 means from the top. After 3, the last entry, it
  // wraps and finds "Two" at 1. Only whole entries match, so "thre" finds nothing.
  struct Row {
    int startAfter;
    const char* text;
    int found;
  } rows[] = {{-1, "two", 1}, {1, "two", 3}, {3, "two", 1}, {-1, "TH REE", -1}, {-1, "thre", -1}, {2, "ONE", 0}};
  for (const Row& r : rows) EXPECT_EQ(d.FindStringExact(12, r.startAfter, r.text), r.found) << r.startAfter << " " << r.text;
  EXPECT_EQ(d.FindStringExact(99, -1, "one"), -1);
}

TEST(DialogModel, SelectionFollowsTheListAndOutOfRangeClearsIt) {
  ModelDialog d;
  for (const char* s : {"a", "b", "c"}) d.AddString(11, s);
  EXPECT_EQ(d.SetCurSel(11, 1), 1);
  EXPECT_EQ(d.GetItemText(11), "b");  // a combo box shows its selection
  d.InsertString(11, 0, "z");
  // The selection stays with its entry: "b" moved from 1 to 2 when "z" was put in front, and moves
  // back once "z" is deleted.
  EXPECT_EQ(d.GetCurSel(11), 2);
  // DeleteString returns the number of entries left, or -1 for an index that does not exist.
  EXPECT_EQ(d.DeleteString(11, 0), 3);
  EXPECT_EQ(d.GetCurSel(11), 1);
  EXPECT_EQ(d.DeleteString(11, 7), -1);
  // With three entries the last index is 2, so 3 is out of range. It returns -1 and also clears
  // the selection and the text shown.
  EXPECT_EQ(d.SetCurSel(11, 3), -1);
  EXPECT_EQ(d.GetCurSel(11), -1);
  EXPECT_EQ(d.GetItemText(11), "");
  d.SetCurSel(11, 2);
  EXPECT_EQ(d.DeleteString(11, 2), 2);
  // Deleting the selected entry leaves nothing selected; no neighbour takes its place.
  EXPECT_EQ(d.GetCurSel(11), -1);
}

TEST(DialogModel, ItemDataMovesWithItsEntry) {
  ModelDialog d;
  d.AddString(10, "m");
  d.SetItemData(10, 0, 42);
  d.AddString(10, "a");  // sorted in before it
  // "m" was pushed from 0 to 1 by "a" and took its 42 along, while the new entry starts with 0.
  EXPECT_EQ(d.GetItemData(10, 1), 42u);
  EXPECT_EQ(d.GetItemData(10, 0), 0u);
  d.SetItemData(10, 5, 7);  // out of range: ignored
  EXPECT_EQ(d.GetItemData(10, 5), 0u);
  d.ResetContent(10);
  EXPECT_EQ(d.GetCount(10), 0);
}

TEST(DialogModel, ProgressBarKeepsItsPositionInRange) {
  ModelDialog d;
  d.SetRange(13, 0, 5);
  d.SetStep(13, 2);
  d.SetPos(13, 9);
  // Positions outside the range are brought to its nearest end: 9 becomes 5 here, and -3 becomes 0
  // below.
  EXPECT_EQ(d.GetPos(13), 5);
  d.SetPos(13, 1);
  d.StepIt(13);
  EXPECT_EQ(d.GetPos(13), 3);
  d.StepIt(13);
  // From 3 a step of 2 lands exactly on the upper end, which is still in range; only the next step
  // goes past it.
  EXPECT_EQ(d.GetPos(13), 5);
  d.StepIt(13);  // past the end the bar starts over
  EXPECT_EQ(d.GetPos(13), 0);
  d.SetPos(13, -3);
  EXPECT_EQ(d.GetPos(13), 0);
}

TEST(DialogModel, MissingAndDestroyedControlsAreSkipped) {
  ModelDialog d;
  d.DestroyItem(14);
  // Control 14 was destroyed and 999 never existed; both have to behave alike. Setters do nothing,
  // and getters give an empty or zero value, or -1 where an index is expected.
  for (int id : {14, 999}) {
    d.SetItemText(id, "x");
    d.ShowItem(id, true);
    d.EnableItem(id, true);
    d.SetCheck(id, 1);
    d.SetPos(id, 3);
    EXPECT_FALSE(d.HasItem(id));
    EXPECT_EQ(d.GetItemText(id), "");
    EXPECT_FALSE(d.IsItemVisible(id));
    EXPECT_EQ(d.GetCheck(id), 0);
    EXPECT_EQ(d.AddString(id, "x"), -1);
    EXPECT_EQ(d.GetCurSel(id), -1);
    EXPECT_EQ(d.SetCurSel(id, 0), -1);
    EXPECT_EQ(d.GetItemRect(id), ui::Rect{});
  }
  EXPECT_EQ(d.AddString(13, "a progress bar has no list"), -1);
}

TEST(DialogModel, LimitTextCutsWhatTheLogicSets) {
  ModelDialog d;
  d.SetLimitText(14, 3);
  d.SetItemText(14, "abcdef");
  EXPECT_EQ(d.GetItemText(14), "abc");
}

TEST(DialogModel, UnhandledOkAndCancelGoToTheirHandlers) {
  struct Row {
    // handled is the id that OnCommand claims for itself. OnOK and OnCancel are reached only by a
    // click on their button that OnCommand did not claim.
    int id, notification, handled;
    int oks, cancels;
  } rows[] = {
      {ui::IDOK, ui::BN_CLICKED, -100, 1, 0},
      {ui::IDCANCEL, ui::BN_CLICKED, -100, 0, 1},
      {ui::IDOK, ui::BN_CLICKED, ui::IDOK, 0, 0},   // OnCommand took it
      {ui::IDCANCEL, ui::EN_CHANGE, -100, 0, 0},    // not a click
      {15, ui::BN_CLICKED, -100, 0, 0},
  };
  for (const Row& r : rows) {
    ModelDialog d;
    d.handledId = r.handled;
    d.HandleCommand(r.id, r.notification);
    // OnCommand sees each command exactly once and before anything else, whatever becomes of it
    // afterwards.
    EXPECT_EQ(d.commands, std::vector<int>{r.id});
    EXPECT_EQ(d.oks, r.oks) << r.id << "/" << r.notification;
    EXPECT_EQ(d.cancels, r.cancels) << r.id << "/" << r.notification;
  }
}

TEST(DialogModel, EndDialogRecordsTheResult) {
  ModelDialog d;
  EXPECT_FALSE(d.EndRequested());
  // Nothing is running here: EndDialog only stores the request and the result, and ResetEnd takes
  // the request back.
  d.EndDialog(ui::IDRETRY);
  EXPECT_TRUE(d.EndRequested());
  EXPECT_EQ(d.Result(), ui::IDRETRY);
  d.ResetEnd();
  EXPECT_FALSE(d.EndRequested());
}

TEST(DialogModel, WithoutAFrontEndNothingRunsAndBoxesTakeTheirDefault) {
  // The rest holds only while no front end is installed, so the test stops here if one is.
  ASSERT_FALSE(ui::HasFrontEnd());
  ModelDialog d;
  EXPECT_EQ(d.DoModal(), -1);
  EXPECT_FALSE(d.Create());
  // With nobody to ask, a yes-or-no box answers No.
  EXPECT_EQ(ui::MessageBox("t", "c", ui::Buttons::YesNo), ui::Answer::No);
  bool ran = false;
  // The function has already run when the call returns, which is why a local variable can be
  // captured by reference.
  ui::RunOnWindowThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ui::TakeEscapeReleased());
}

}  // namespace
