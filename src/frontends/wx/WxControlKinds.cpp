// SPDX-License-Identifier: MIT
// The widget each control kind is shown by, and how it follows the model: a kind's
// making, syncing and letter sit together, and the table at the end joins them.

#include <algorithm>
#include <iterator>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "frontends/wx/WxControls.h"
#include "frontends/wx/WxHost.h"
#include "frontends/wx/WxPainter.h"

namespace wxfe {

using ui::ControlKind;
namespace st = ui::style;

namespace {

// The entries go over in one step: appended one by one, GTK measures the box again for
// each (400 entries took a minute).
template <typename Box>
void SyncItems(Box* box, const ui::ControlState& c) {
  wxArrayString items;
  items.reserve(c.items.size());
  for (const auto& s : c.items) items.push_back(ToWx(s));
  // Replaced only when they differ, because a new set of entries loses the box's selection and
  // scroll position.
  if (box->GetStrings() != items) {
    box->Freeze();
    box->Set(items);
    box->Thaw();
  }
  // Done after the entries, as the index refers to the new ones. An index outside the list means
  // no selection: with three entries, 3 and -1 both become wxNOT_FOUND.
  const int sel = (c.selected >= 0 && c.selected < static_cast<int>(c.items.size())) ? c.selected : wxNOT_FOUND;
  if (box->GetSelection() != sel) box->SetSelection(sel);
}

void SyncLabel(WindowHost&, wxWindow* w, const ui::ControlState& c) {
  if (w->GetLabel() != ToWx(c.text)) w->SetLabel(ToWx(c.text));
}

}  // namespace

// Nested in WindowHost to reach its private members. The event handlers made here hold the host by
// reference and the control by id, so the host must outlive its widgets, while the model may be
// gone and is tested for before it is used.
struct WindowHost::Kinds {
  // The user's text goes to the model, but not the model's own text being shown.
  template <typename Field>
  static void TellText(WindowHost& h, Field* f, int id, int notification) {
    f->Bind(wxEVT_TEXT, [&h, id, f, notification](wxCommandEvent&) {
      if (!h.m_model || h.m_syncing) return;
      // The model is updated before the command goes out, so the window's handler reads the text
      // just typed.
      h.m_model->SetTextFromUser(id, FromWx(f->GetValue()));
      h.LayoutChanged();  // the caret moved: the report's selection
      h.Command(id, notification);
    });
  }
  template <typename Box>
  static void TellSelection(WindowHost& h, Box* box, const wxEventTypeTag<wxCommandEvent>& type, int id,
                            int notification) {
    // The event type is a parameter because a list box reports a click and a double click through
    // the same code, each with its own notification.
    box->Bind(type, [&h, id, box, notification](wxCommandEvent&) {
      if (!h.m_model || h.m_syncing) return;
      h.m_model->SetSelectionFromUser(id, box->GetSelection());
      h.Command(id, notification);
    });
  }
  static void TellFocusLoss(WindowHost& h, wxWindow* w, int id, int notification) {
    w->Bind(wxEVT_KILL_FOCUS, [&h, id, notification](wxFocusEvent& e) {
      // The toolkit needs focus events for its own work, such as the caret, so the event is passed
      // on.
      e.Skip();
      h.AfterCommand(id, notification);
    });
  }

  // Pressing a plain or owner-drawn button changes no state in the widget, so the command can be
  // sent without going through a toolkit event.
  static void Click(WindowHost& h, wxWindow*, int id) { h.Command(id, ui::BN_CLICKED); }

  static wxWindow* MakePushButton(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    // Copied out for the handler, which runs long after the reference c was passed in.
    const int id = c.id;
    auto* b = new wxButton(h.m_container, wxID_ANY, ToWx(c.text), pos, size);
    // Makes this the button that Enter presses in the toolkit's own key handling.
    if (c.style & st::DefaultButton) b->SetDefault();
    b->Bind(wxEVT_BUTTON, [&h, id](wxCommandEvent&) { h.Command(id, ui::BN_CLICKED); });
    return b;
  }

  static wxWindow* MakeOwnerDrawButton(WindowHost& h, const ui::ControlState& c, const wxPoint& pos,
                                       const wxSize& size) {
    const int id = c.id;
    // Takes the model and the id rather than a label, since what it shows is painted by the
    // window's handler.
    auto* b = new OwnerButton(h.m_container, h.m_model, id, pos, size);
    b->onClick = [&h, id] { h.Command(id, ui::BN_CLICKED); };
    return b;
  }
  // Its handler paints what the model holds.
  static void SyncOwnerDrawButton(WindowHost&, wxWindow* w, const ui::ControlState&) { w->Refresh(); }

  static wxWindow* MakeCheckBox(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    // wxALIGN_RIGHT puts the box to the right of its text, which is what LeftText asks for.
    auto* b = new wxCheckBox(h.m_container, wxID_ANY, ToWx(c.text), pos, size,
                             (c.style & st::LeftText) ? wxALIGN_RIGHT : 0);
    // Needs no m_syncing test, unlike the text fields: wxCheckBox::SetValue sends no event, so
    // this runs only for the user's click or for ToggleCheckBox.
    b->Bind(wxEVT_CHECKBOX, [&h, id, b](wxCommandEvent&) {
      if (!h.m_model) return;
      h.m_model->SetCheckFromUser(id, b->GetValue() ? 1 : 0);
      h.Command(id, ui::BN_CLICKED);
    });
    return b;
  }
  static void SyncCheckBox(WindowHost& h, wxWindow* w, const ui::ControlState& c) {
    SyncLabel(h, w, c);
    if (auto* cb = dynamic_cast<wxCheckBox*>(w)) cb->SetValue(c.checked != 0);
  }
  // Does what a click would do. SetValue is silent, so the event is made by hand and sent through
  // the widget, which runs the handler bound in MakeCheckBox and keeps the model update in one
  // place.
  static void ToggleCheckBox(WindowHost& h, wxWindow* w, int) {
    if (auto* cb = dynamic_cast<wxCheckBox*>(w)) {
      cb->SetFocus();
      h.NoteFocus(cb);
      cb->SetValue(!cb->GetValue());
      wxCommandEvent ev(wxEVT_CHECKBOX, cb->GetId());
      ev.SetEventObject(cb);
      ev.SetInt(cb->GetValue() ? 1 : 0);
      cb->GetEventHandler()->ProcessEvent(ev);
    }
  }

  static wxWindow* MakeRadioButton(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    // wx joins a radio button to the group of the one before it unless told otherwise;
    // here a group starts at a Group-styled control, as in the template.
    const bool starts = (c.style & st::Group) || h.m_groupPending || !h.m_lastRadio;
    h.m_groupPending = false;
    auto* b = new wxRadioButton(h.m_container, wxID_ANY, ToWx(c.text), pos, size, starts ? wxRB_GROUP : 0);
    b->Bind(wxEVT_RADIOBUTTON, [&h, id](wxCommandEvent&) {
      if (!h.m_model) return;
      // The toolkit cleared the others of the group; the model follows all of them.
      for (const auto& it : h.m_items)
        if (auto* rb = dynamic_cast<wxRadioButton*>(it.w); rb && it.id != id)
          h.m_model->SetCheckFromUser(it.id, rb->GetValue() ? 1 : 0);
      // Written after the others, so when the command goes out the model already shows the final
      // state of the whole group.
      h.m_model->SetCheckFromUser(id, 1);
      h.Command(id, ui::BN_CLICKED);
    });
    if (starts) {
      // A hidden member of the group: GTK cannot clear a radio group, so a group with
      // no button checked has this one checked instead.
      h.m_groupBlank = new wxRadioButton(h.m_container, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1));
      h.m_groupBlank->Hide();
    }
    // Recorded for every member, after a new group has its own blank, so that a starting button is
    // not tied to the blank of the group before.
    h.m_blankOf[b] = h.m_groupBlank;
    h.m_lastRadio = b;
    return b;
  }
  static void SyncRadioButton(WindowHost& h, wxWindow* w, const ui::ControlState& c) {
    SyncLabel(h, w, c);
    if (auto* rb = dynamic_cast<wxRadioButton*>(w)) {
      if (c.checked) {
        rb->SetValue(true);
      } else if (rb->GetValue()) {
        // Checking the hidden button makes the toolkit clear this one. If the model has another
        // member checked, syncing that member moves the check on from the blank, so the order in
        // which members are synced does not matter.
        if (auto blank = h.m_blankOf.find(rb); blank != h.m_blankOf.end() && blank->second) blank->second->SetValue(true);
      }
    }
  }
  static void PickRadioButton(WindowHost& h, wxWindow* w, int) {
    if (auto* rb = dynamic_cast<wxRadioButton*>(w)) {
      rb->SetFocus();
      h.NoteFocus(rb);
      // Always on, never toggled: pressing a checked radio button leaves it checked. As with the
      // check box, SetValue sends no event, so the one below is what runs the handler and updates
      // the model.
      rb->SetValue(true);
      wxCommandEvent ev(wxEVT_RADIOBUTTON, rb->GetId());
      ev.SetEventObject(rb);
      ev.SetInt(1);
      rb->GetEventHandler()->ProcessEvent(ev);
    }
  }

  static wxWindow* MakeGroupBox(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    return new wxStaticBox(h.m_container, wxID_ANY, ToWx(c.text), pos, size);
  }

  static wxWindow* MakeStatic(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const std::uint32_t s = c.style;
    if (s & st::Border) {
      // The alignment is passed as 1 for right, 0 for centre and -1 for left. RightAlign is tested
      // first, so it wins when both styles are set, as it does for the plain text below.
      return new FramedStatic(h.m_container, h.m_model, c.id, ToWx(c.text), pos, size,
                              (s & st::RightAlign) ? 1 : (s & st::Centre) ? 0 : -1, (s & st::VCentre) != 0);
    }
    // Keeps the rectangle from the template when SyncLabel sets a longer or shorter text;
    // otherwise the widget would resize itself to fit.
    long style = wxST_NO_AUTORESIZE;
    if (s & st::RightAlign) style |= wxALIGN_RIGHT;
    else if (s & st::Centre) style |= wxALIGN_CENTRE_HORIZONTAL;
    return new wxStaticText(h.m_container, wxID_ANY, ToWx(c.text), pos, size, style);
  }

  static wxWindow* MakeEdit(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    const std::uint32_t s = c.style;
    // Read-only text over several lines gets a view of its own. It binds no text or focus
    // handlers, so such a control sends neither EN_CHANGE nor EN_KILLFOCUS from here.
    if ((s & st::MultiLine) && (s & st::ReadOnly)) return new TextView(h.m_container, h.m_model, id, pos, size, (s & st::Border) != 0);
    long style = 0;
    if (s & st::Password) style |= wxTE_PASSWORD;
    if (s & st::MultiLine) style |= wxTE_MULTILINE;
    if (s & st::ReadOnly) style |= wxTE_READONLY;
    if (s & st::RightAlign) style |= wxTE_RIGHT;
    auto* t = new wxTextCtrl(h.m_container, wxID_ANY, ToWx(c.text), pos, size, style);
    // Filters what is typed; text set by the model does not pass through it.
    if (s & st::Number) t->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    TellText(h, t, id, ui::EN_CHANGE);
    TellFocusLoss(h, t, id, ui::EN_KILLFOCUS);
    return t;
  }
  static void SyncEdit(WindowHost&, wxWindow* w, const ui::ControlState& c) {
    // MakeEdit returns one of two widgets, so the sync has to find out which one it was given.
    if (auto* tv = dynamic_cast<TextView*>(w)) {
      tv->SetText(ToWx(c.text));
    } else if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
      // ChangeValue sends no wxEVT_TEXT, which SetValue would. The comparison spares the caret,
      // which would jump if the same text were set again while the user types.
      if (t->GetValue() != ToWx(c.text)) t->ChangeValue(ToWx(c.text));
      // Applied at each sync, so a limit the window sets later still takes hold. Multi-line fields
      // are left out because wxTextCtrl supports a maximum length only on a single line.
      if (c.limitText > 0 && !t->IsMultiLine()) t->SetMaxLength(c.limitText);
    }
  }

  static wxWindow* MakeComboBox(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    if (c.style & st::DropDownList) {
      // Only the width comes from the template. In a dialog template the height of a combo box
      // covers its opened list as well, so the closed box takes the toolkit's own height.
      auto* ch = new wxChoice(h.m_container, wxID_ANY, pos, wxSize(size.x, -1));
      TellSelection(h, ch, wxEVT_CHOICE, id, ui::CBN_SELCHANGE);
      TellFocusLoss(h, ch, id, ui::CBN_KILLFOCUS);
      return ch;
    }
    auto* cb = new wxComboBox(h.m_container, wxID_ANY, ToWx(c.text), pos, wxSize(size.x, -1), 0, nullptr, wxCB_DROPDOWN);
    TellSelection(h, cb, wxEVT_COMBOBOX, id, ui::CBN_SELCHANGE);
    // An editable box reports both ways: picking an entry sends CBN_SELCHANGE, typing sends
    // CBN_EDITCHANGE.
    TellText(h, cb, id, ui::CBN_EDITCHANGE);
    TellFocusLoss(h, cb, id, ui::CBN_KILLFOCUS);
    return cb;
  }
  static void SyncComboBox(WindowHost&, wxWindow* w, const ui::ControlState& c) {
    // The combo box first: on GTK it is also a wxChoice.
    if (auto* cb = dynamic_cast<wxComboBox*>(w)) {
      SyncItems(cb, c);
      // The text goes last, because changing the entries or the selection also changes what the
      // field shows, and the model may hold typed text that matches no entry.
      if (cb->GetValue() != ToWx(c.text)) cb->ChangeValue(ToWx(c.text));
    } else if (auto* ch = dynamic_cast<wxChoice*>(w)) {
      SyncItems(ch, c);
    }
  }

  static wxWindow* MakeListBox(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    auto* lb = new wxListBox(h.m_container, wxID_ANY, pos, size);
    TellSelection(h, lb, wxEVT_LISTBOX, id, ui::LBN_SELCHANGE);
    // A double click also writes the selection to the model first, so the handler can act on the
    // entry that was hit.
    TellSelection(h, lb, wxEVT_LISTBOX_DCLICK, id, ui::LBN_DBLCLK);
    return lb;
  }
  static void SyncListBox(WindowHost&, wxWindow* w, const ui::ControlState& c) {
    if (auto* lb = dynamic_cast<wxListBox*>(w)) SyncItems(lb, c);
  }

  static wxWindow* MakeProgressBar(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    return new ProgressView(h.m_container, pos, size, (c.style & st::Border) != 0, (c.style & st::Smooth) != 0);
  }
  static void SyncProgressBar(WindowHost&, wxWindow* w, const ui::ControlState& c) {
    // The whole state is handed over each time, colours included, with no comparison here.
    if (auto* pv = dynamic_cast<ProgressView*>(w)) pv->Set(c.rangeLo, c.rangeHi, c.pos, c.barColour, c.backColour);
  }

  static wxWindow* MakeWebBrowser(WindowHost& h, const ui::ControlState&, const wxPoint& pos, const wxSize& size) {
    // The page view is made once set-up is over and the page views' module is loaded
    // (RealiseWebViews): a window that destroys it in OnInitDialog never starts a
    // browser engine, and until then this stands in its place.
    auto* w = new wxWindow(h.m_container, wxID_ANY, pos, size, wxBORDER_SUNKEN);
    w->SetBackgroundColour(*wxWHITE);
    return w;
  }

  static wxWindow* MakeSlider(WindowHost& h, const ui::ControlState& c, const wxPoint& pos, const wxSize& size) {
    const int id = c.id;
    // The upper end is raised to the lower one when the model has them reversed: a range of 5 to 2
    // is shown as 5 to 5.
    auto* sl = new wxSlider(h.m_container, wxID_ANY, c.pos, c.rangeLo, std::max(c.rangeLo, c.rangeHi), pos, size);
    sl->Bind(wxEVT_SLIDER, [&h, id, sl](wxCommandEvent&) {
      if (!h.m_model || h.m_syncing) return;
      // The position goes straight into the model's control and no command is sent, so the window
      // learns of a move only when it reads the position.
      if (ui::ControlState* st = h.m_model->FindControl(id)) st->pos = sl->GetValue();
    });
    return sl;
  }
  static void SyncSlider(WindowHost&, wxWindow* w, const ui::ControlState& c) {
    if (auto* sl = dynamic_cast<wxSlider*>(w)) {
      // The range is set before the value, since a slider cannot take a position outside its
      // range. Going from 0..10 to 0..100 with position 50, the value would not fit the old range.
      if (sl->GetMin() != c.rangeLo || sl->GetMax() != c.rangeHi) sl->SetRange(c.rangeLo, std::max(c.rangeLo, c.rangeHi));
      if (sl->GetValue() != c.pos) sl->SetValue(c.pos);
    }
  }

  static wxWindow* MakePicture(WindowHost& h, const ui::ControlState&, const wxPoint& pos, const wxSize& size) {
    // Starts without a picture, and its row in the table has no sync function, so the general sync
    // by kind never fills it.
    return new wxStaticBitmap(h.m_container, wxID_ANY, wxNullBitmap, pos, size);
  }

  // In the order of ui::ControlKind.
  static constexpr Kind kRows[] = {
      // kind, make, sync, press, letter, coloured, oneLine
      {ControlKind::PushButton, MakePushButton, SyncLabel, Click, Letter::Own, false, false},
      {ControlKind::OwnerDrawButton, MakeOwnerDrawButton, SyncOwnerDrawButton, Click, Letter::Own, false, false},
      {ControlKind::CheckBox, MakeCheckBox, SyncCheckBox, ToggleCheckBox, Letter::Own, true, false},
      {ControlKind::RadioButton, MakeRadioButton, SyncRadioButton, PickRadioButton, Letter::Own, true, false},
      {ControlKind::GroupBox, MakeGroupBox, SyncLabel, nullptr, Letter::Label, true, false},
      {ControlKind::Static, MakeStatic, SyncLabel, nullptr, Letter::Label, true, false},
      {ControlKind::Edit, MakeEdit, SyncEdit, nullptr, Letter::None, true, false},
      {ControlKind::ComboBox, MakeComboBox, SyncComboBox, nullptr, Letter::None, true, true},
      {ControlKind::ListBox, MakeListBox, SyncListBox, nullptr, Letter::None, false, false},
      {ControlKind::ProgressBar, MakeProgressBar, SyncProgressBar, nullptr, Letter::Own, false, false},
      {ControlKind::WebBrowser, MakeWebBrowser, nullptr, nullptr, Letter::None, false, false},
      {ControlKind::Slider, MakeSlider, SyncSlider, nullptr, Letter::Own, false, false},
      {ControlKind::Picture, MakePicture, nullptr, nullptr, Letter::Own, false, false},
  };
  // Checked at compile time. The loop finds rows out of order, and the count finds rows missing at
  // the end, which the loop alone would miss. The count relies on Picture being the last kind, so
  // a kind added after it must be named here instead.
  static constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kRows); ++i)
      if (kRows[i].kind != static_cast<ControlKind>(i)) return false;
    return std::size(kRows) == static_cast<size_t>(ControlKind::Picture) + 1;
  }
};

const WindowHost::Kind& WindowHost::KindOf(ControlKind kind) {
  // Stands here and not inside Kinds because a class's own constexpr functions cannot be evaluated
  // until the class is complete. The lookup below uses the kind as an index with no search, so it
  // depends on this order.
  static_assert(Kinds::InKindOrder(), "one row a control kind, in the kinds' order");
  return Kinds::kRows[static_cast<size_t>(kind)];
}

}  // namespace wxfe
