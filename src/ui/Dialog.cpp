// SPDX-License-Identifier: MIT
#include "ui/Dialog.h"

#include <algorithm>

#include "platform/Text.h"
#include "ui/FrontEnd.h"

namespace ui {

namespace {

// Not owned. SetMainWindow stores the bare pointer and ~Dialog clears it when that same dialog
// goes away, so GetMainWindow then returns nullptr instead of a dead window.
Dialog* g_mainWindow = nullptr;

// MulDiv: rounded, halves away from zero, as the framework maps dialog units.
int MulDivRound(int v, int num, int den) {
  // The product is formed in 64 bits so that it cannot overflow before the division. Half the
  // divisor is added to the magnitude: 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, and -7 gives
  // -11.
  const long long p = static_cast<long long>(v) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

// Dialog base units of an 8-point "MS Sans Serif" at 96 dpi: 6 x 13 pixels.
constexpr int kBaseX = 6, kBaseY = 13;

bool IsListKind(ControlKind k) { return k == ControlKind::ComboBox || k == ControlKind::ListBox; }

}  // namespace

// No control models exist yet. Until BuildControls fills m_controls, calls by control id find
// nothing and have no effect, so initial values belong in OnInitDialog or later.
Dialog::Dialog(int templateId, Dialog* parent)
    : m_templateId(templateId), m_template(FindTemplate(templateId)), m_parent(parent) {}

Dialog::Dialog(const DialogTemplate* tmpl, Dialog* parent)
    : m_templateId(tmpl ? tmpl->id : 0), m_template(tmpl), m_parent(parent) {}

// The derived part is already gone here, so a handler the front end calls during DestroyModeless
// runs Dialog's own version. A subclass that needs its override must end the window earlier.
Dialog::~Dialog() {
  if (g_mainWindow == this) g_mainWindow = nullptr;
  // A modeless window that its owner forgot to destroy must not leave the front end
  // holding a dangling model.
  if (m_live && m_peer && HasFrontEnd()) Front().DestroyModeless(*this);
}

// Without a front end the result is -1, which matches none of the ID constants, so a comparison
// with IDOK fails.
int Dialog::DoModal() {
  if (!HasFrontEnd()) return -1;
  return Front().RunModal(*this);
}

bool Dialog::Create() {
  if (!HasFrontEnd() || m_live) return false;
  return Front().CreateModeless(*this);
}

void Dialog::DestroyWindow() {
  if (m_live && HasFrontEnd()) Front().DestroyModeless(*this);
}

// Ends nothing itself: the result and the request are stored first, so a peer can already read
// Result() and EndRequested() inside EndModal. Without a peer the two stay set until ResetEnd.
void Dialog::EndDialog(int result) {
  m_result = result;
  m_endRequested = true;
  if (m_peer) m_peer->EndModal(result);
}

// --- controls ------------------------------------------------------------------------

ControlState* Dialog::FindControl(int id) {
  // Of several controls sharing an id, the first one not destroyed wins. The pointer leads into
  // m_controls and is invalid once BuildControls refills it, so don't keep it.
  for (auto& c : m_controls)
    if (c.id == id && !c.destroyed) return &c;
  return nullptr;
}

const ControlState* Dialog::FindControl(int id) const {
  for (const auto& c : m_controls)
    if (c.id == id && !c.destroyed) return &c;
  return nullptr;
}

// Setters call this after the model holds its new state, because the front end shows what it reads
// from there. Without a peer the change simply stays in the model.
void Dialog::Changed(int id) {
  if (m_peer) m_peer->ControlChanged(id);
}

bool Dialog::HasItem(int id) const { return FindControl(id) != nullptr; }

std::string Dialog::GetItemText(int id) const {
  const ControlState* c = FindControl(id);
  return c ? c->text : std::string();
}

void Dialog::SetItemText(int id, const std::string& text) {
  ControlState* c = FindControl(id);
  if (!c) return;
  // Only edits are cut: with a limit of 4, "abcdef" is stored as "abcd". Other kinds keep the
  // whole text, and so does a limit of 0.
  c->text = (c->limitText > 0 && static_cast<int>(text.size()) > c->limitText && c->kind == ControlKind::Edit)
                ? text.substr(0, c->limitText)
                : text;
  Changed(id);
}

void Dialog::ShowItem(int id, bool show) {
  if (ControlState* c = FindControl(id)) {
    c->visible = show;
    Changed(id);
  }
}

bool Dialog::IsItemVisible(int id) const {
  const ControlState* c = FindControl(id);
  return c && c->visible;
}

void Dialog::EnableItem(int id, bool enable) {
  if (ControlState* c = FindControl(id)) {
    c->enabled = enable;
    Changed(id);
  }
}

bool Dialog::IsItemEnabled(int id) const {
  const ControlState* c = FindControl(id);
  return c && c->enabled;
}

void Dialog::DestroyItem(int id) {
  if (ControlState* c = FindControl(id)) {
    // The entry is flagged, not erased, so the other entries keep their places in m_controls.
    // FindControl skips it from here on, so the peer must cope with finding no control when
    // Changed reports the id.
    c->destroyed = true;
    c->visible = false;
    if (m_focus == id) m_focus = -1;
    Changed(id);
  }
}

void Dialog::SetFocusItem(int id) {
  if (!FindControl(id)) return;
  if (m_peer) {
    m_peer->SetFocusTo(id);  // the peer may notify the control that loses the focus
  }
  // Written after the peer call, so that this id stands even if a focus-loss handler moved m_focus
  // meanwhile.
  m_focus = id;
}

void Dialog::FocusAndSelectText(int id) {
  SetFocusItem(id);
  // The control is looked up again because a handler run by the focus change may have destroyed
  // it.
  if (m_peer && FindControl(id)) m_peer->SelectText(id);
}

void Dialog::MoveItem(int id, const Rect& r) {
  if (ControlState* c = FindControl(id)) {
    c->rect = r;
    Changed(id);
  }
}

Rect Dialog::GetItemRect(int id) const {
  const ControlState* c = FindControl(id);
  return c ? c->rect : Rect{};
}

void Dialog::InvalidateItem(int id) {
  if (FindControl(id) && m_peer) m_peer->Invalidate(id);
}

void Dialog::Invalidate() {
  if (m_peer) m_peer->Invalidate(-1);
}

void Dialog::UpdateWindow() {
  if (m_peer) m_peer->UpdateNow();
}

void Dialog::SetLimitText(int id, int limit) {
  if (ControlState* c = FindControl(id)) {
    // A negative limit becomes 0, meaning none. Text already in the control is not cut; the limit
    // applies from the next SetItemText.
    c->limitText = std::max(0, limit);
    Changed(id);
  }
}

// --- combo and list boxes ----------------------------------------------------------------

void Dialog::ResetContent(int id) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return;
  // items and itemData run in parallel, one data value per entry, so whatever changes one must
  // change the other.
  c->items.clear();
  c->itemData.clear();
  c->selected = -1;
  if (c->kind == ControlKind::ComboBox) c->text.clear();
  Changed(id);
}

int Dialog::AddString(int id, const std::string& s) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return -1;
  int index = static_cast<int>(c->items.size());
  // The binary search needs entries already in LessNoCase order. InsertString and SetItems put
  // entries where they are told, so for a Sorted box their callers must keep that order. Adding
  // "beta" to "alpha", "Beta" gives index 2.
  if (c->style & style::Sorted) {
    // After any equal entries, as the framework's sorted boxes do.
    auto it = std::upper_bound(c->items.begin(), c->items.end(), s, [](const std::string& a, const std::string& b) { return platform::LessNoCase(a, b); });
    index = static_cast<int>(it - c->items.begin());
  }
  c->items.insert(c->items.begin() + index, s);
  c->itemData.insert(c->itemData.begin() + index, 0);
  // The selection follows its entry: with 2 selected, an insert at 1 makes it 3. No selection (-1)
  // stays below any index and is left alone.
  if (c->selected >= index) ++c->selected;
  Changed(id);
  return index;
}

int Dialog::InsertString(int id, int index, const std::string& s) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return -1;
  const int count = static_cast<int>(c->items.size());
  // An index equal to the count appends too; only a larger one is refused.
  if (index < 0) index = count;
  if (index > count) return -1;
  c->items.insert(c->items.begin() + index, s);
  c->itemData.insert(c->itemData.begin() + index, 0);
  if (c->selected >= index) ++c->selected;
  Changed(id);
  return index;
}

void Dialog::SetItems(int id, std::vector<std::string> items, std::vector<std::uintptr_t> data, int selected) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return;
  // Pads or trims the data to the number of entries, keeping the two vectors parallel.
  data.resize(items.size(), 0);
  // Checked before the move below, after which the parameter no longer reliably holds the entries.
  if (selected < -1 || selected >= static_cast<int>(items.size())) selected = -1;
  c->items = std::move(items);
  c->itemData = std::move(data);
  c->selected = selected;
  // As SetCurSel would leave it.
  if (c->kind == ControlKind::ComboBox) c->text = selected >= 0 ? c->items[static_cast<std::size_t>(selected)] : std::string();
  Changed(id);
}

int Dialog::DeleteString(int id, int index) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return -1;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return -1;
  c->items.erase(c->items.begin() + index);
  c->itemData.erase(c->itemData.begin() + index);
  // Deleting the selected entry leaves none selected; deleting an earlier one shifts the index, so
  // 3 becomes 2 when entry 1 goes.
  if (c->selected == index) {
    c->selected = -1;
  } else if (c->selected > index) {
    --c->selected;
  }
  Changed(id);
  return static_cast<int>(c->items.size());
}

int Dialog::GetCount(int id) const {
  const ControlState* c = FindControl(id);
  // An empty box gives 0, while -1 means there is no such list control.
  return c && IsListKind(c->kind) ? static_cast<int>(c->items.size()) : -1;
}

int Dialog::GetCurSel(int id) const {
  const ControlState* c = FindControl(id);
  return c && IsListKind(c->kind) ? c->selected : -1;
}

int Dialog::SetCurSel(int id, int index) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return -1;
  const bool valid = index >= 0 && index < static_cast<int>(c->items.size());
  // An index out of range is not ignored: it drops the previous selection and, in a combo box,
  // empties the field.
  c->selected = valid ? index : -1;
  if (c->kind == ControlKind::ComboBox) c->text = valid ? c->items[index] : std::string();
  Changed(id);
  return valid ? index : -1;
}

std::string Dialog::GetLBText(int id, int index) const {
  const ControlState* c = FindControl(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

int Dialog::FindStringExact(int id, int startAfter, const std::string& s) const {
  const ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind) || c->items.empty()) return -1;
  const int n = static_cast<int>(c->items.size());
  // The search starts after startAfter and wraps round to it; -1 searches from the top.
  const int first = (startAfter < 0 || startAfter >= n) ? 0 : startAfter + 1;
  // With 4 entries and startAfter 1 the order is 2, 3, 0, 1. The starting entry comes last, so a
  // sole match is found again.
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (platform::EqualsNoCase(c->items[i], s)) return i;
  }
  return -1;
}

void Dialog::SetItemData(int id, int index, std::uintptr_t data) {
  ControlState* c = FindControl(id);
  if (!c || index < 0 || index >= static_cast<int>(c->itemData.size())) return;
  c->itemData[index] = data;
}

std::uintptr_t Dialog::GetItemData(int id, int index) const {
  const ControlState* c = FindControl(id);
  // 0 is also what an entry has when no data was set, so the result alone does not tell a bad
  // index from an unset value.
  if (!c || index < 0 || index >= static_cast<int>(c->itemData.size())) return 0;
  return c->itemData[index];
}

// --- check boxes -------------------------------------------------------------------------

void Dialog::SetCheck(int id, int state) {
  if (ControlState* c = FindControl(id)) {
    c->checked = state;
    Changed(id);
  }
}

int Dialog::GetCheck(int id) const {
  const ControlState* c = FindControl(id);
  return c ? c->checked : 0;
}

// --- progress bars -----------------------------------------------------------------------

void Dialog::SetRange(int id, int lo, int hi) {
  if (ControlState* c = FindControl(id)) {
    c->rangeLo = lo;
    c->rangeHi = hi;
    // The bounds may come reversed, and std::clamp is undefined when its low bound exceeds the
    // high one, hence the min and max. A position of 80 becomes 50 when the range shrinks to
    // 0..50.
    c->pos = std::clamp(c->pos, std::min(lo, hi), std::max(lo, hi));
    Changed(id);
  }
}

void Dialog::SetPos(int id, int pos) {
  if (ControlState* c = FindControl(id)) {
    c->pos = std::clamp(pos, std::min(c->rangeLo, c->rangeHi), std::max(c->rangeLo, c->rangeHi));
    Changed(id);
  }
}

int Dialog::GetPos(int id) const {
  const ControlState* c = FindControl(id);
  return c ? c->pos : 0;
}

void Dialog::SetStep(int id, int step) {
  // The peer is not told, since the step shows only through the next StepIt.
  if (ControlState* c = FindControl(id)) c->step = step;
}

void Dialog::StepIt(int id) {
  ControlState* c = FindControl(id);
  if (!c) return;
  const int lo = std::min(c->rangeLo, c->rangeHi), hi = std::max(c->rangeLo, c->rangeHi);
  // Summed in 64 bits to avoid overflow. In 0..100 with step 30, position 70 lands on 100 and
  // stays there, while 90 would reach 120 and goes to 0. A negative step wraps from the low end to
  // the high one.
  const long long next = static_cast<long long>(c->pos) + c->step;
  // Past the end the bar starts over, as the framework's bar does.
  if (next > hi) {
    c->pos = lo;
  } else if (next < lo) {
    c->pos = hi;
  } else {
    c->pos = static_cast<int>(next);
  }
  Changed(id);
}

void Dialog::SetBarColour(int id, Colour col) {
  if (ControlState* c = FindControl(id)) {
    c->barColour = col;
    Changed(id);
  }
}

void Dialog::SetBkColour(int id, Colour col) {
  if (ControlState* c = FindControl(id)) {
    c->backColour = col;
    Changed(id);
  }
}

void Dialog::Navigate(int id, const std::string& url, const std::string& pageOnError) {
  // Nothing is kept in the model, so a call without a peer is lost, not replayed later.
  if (FindControl(id) && m_peer) m_peer->Navigate(id, url, pageOnError);
}

void Dialog::SetLoadingPage(int id, const std::string& html, Colour background) {
  if (FindControl(id) && m_peer) m_peer->SetLoadingPage(id, html, background);
}

// --- the window itself -------------------------------------------------------------------

void Dialog::SetWindowText(const std::string& title) {
  // BuildControls replaces the title with the template's caption, so one set before the window
  // opens does not last.
  m_title = title;
  if (m_peer) m_peer->TitleChanged();
}

void Dialog::MoveWindow(const Rect& r) {
  m_windowRect = r;
  if (m_peer) m_peer->WindowMoved();
}

Rect Dialog::GetClientRect() const {
  // An empty rectangle means the window has no place yet, so the size comes from the template.
  // Without a peer, 200 x 100 units give 300 x 163 pixels.
  if (!m_windowRect.IsEmpty()) return {0, 0, m_windowRect.Width(), m_windowRect.Height()};
  if (m_template) {
    const Rect r = MapDialogRect({0, 0, m_template->cx, m_template->cy});
    return {0, 0, r.Width(), r.Height()};
  }
  return {};
}

void Dialog::CentreWindow() {
  const Size screen = HasFrontEnd() ? Front().ScreenSize() : Size{1024, 768};
  Rect r = m_windowRect;
  if (r.IsEmpty()) r = GetClientRect();
  const int w = r.Width(), h = r.Height();
  // A 400 x 300 window on a 1024 x 768 screen lands at 312, 234. One larger than the screen gets
  // negative coordinates and overhangs equally on both sides.
  const int left = (screen.cx - w) / 2, top = (screen.cy - h) / 2;
  MoveWindow({left, top, left + w, top + h});
}

Rect Dialog::MapDialogRect(const Rect& du) const {
  // The peer's own scale takes precedence; the fixed base units serve while there is none.
  // Horizontal units are quarters of the base width, vertical ones eighths of the base height.
  if (m_peer) return m_peer->MapDialogRect(du);
  return {MulDivRound(du.left, kBaseX, 4), MulDivRound(du.top, kBaseY, 8), MulDivRound(du.right, kBaseX, 4),
          MulDivRound(du.bottom, kBaseY, 8)};
}

void Dialog::SetTimer(unsigned id, unsigned ms) {
  // Timers live in the peer alone, so one requested before a peer is attached never starts.
  if (m_peer) m_peer->SetTimer(id, ms);
}

void Dialog::KillTimer(unsigned id) {
  if (m_peer) m_peer->KillTimer(id);
}

void Dialog::PostCommand(int id, int notification) {
  if (m_peer) m_peer->PostCommand(id, notification);
}

void Dialog::PostClose() {
  if (m_peer) m_peer->PostClose();
}

void Dialog::BringToFront() {
  if (m_peer) m_peer->BringToFront();
}

// Keeps a bare pointer and replaces any earlier handler for the id. A handler that dies before the
// dialog must first be detached by passing nullptr. BuildControls leaves attachments in place.
void Dialog::AttachControl(int id, ControlHandler* handler) {
  if (handler) {
    m_handlers[id] = handler;
  } else {
    m_handlers.erase(id);
  }
}

ControlHandler* Dialog::AttachedControl(int id) const {
  auto it = m_handlers.find(id);
  return it == m_handlers.end() ? nullptr : it->second;
}

// --- for the front ends ------------------------------------------------------------------

void Dialog::BuildControls() {
  // Starts afresh so the same object can run again: earlier texts, items and destroyed flags are
  // dropped. Handlers and the window rectangle survive.
  m_controls.clear();
  m_focus = -1;
  if (!m_template) return;
  // A window opens with its template's caption, also when the same object runs again.
  m_title = m_template->caption;
  m_controls.reserve(m_template->controls.size());
  for (const ControlTemplate& t : m_template->controls) {
    ControlState c;
    // Points into the template's own vector, so the template must stay alive and unchanged while
    // the controls exist.
    c.tmpl = &t;
    c.id = t.id;
    c.kind = t.kind;
    c.style = t.style;
    c.text = (t.kind == ControlKind::ComboBox || t.kind == ControlKind::ListBox) ? std::string() : t.text;
    // The style bits give only the starting state. ShowItem and EnableItem change the flags and
    // leave style alone, so read the flags.
    c.visible = !(t.style & style::Hidden);
    c.enabled = !(t.style & style::Disabled);
    // Edges are mapped, not sizes, so controls that touch in the template still touch in pixels.
    // Without a peer, x 3 and cx 3 give edges 5 and 9, a width of 4, although 3 units alone map to
    // 5.
    c.rect = MapDialogRect({t.x, t.y, t.x + t.cx, t.y + t.cy});
    m_controls.push_back(std::move(c));
  }
}

void Dialog::AttachPeer(WindowPeer* peer) { m_peer = peer; }

void Dialog::HandleCommand(int id, int notification) {
  // The subclass goes first, so returning true for IDOK or IDCANCEL keeps OnOK or OnCancel from
  // running.
  if (OnCommand(id, notification)) return;
  if (notification != BN_CLICKED) return;
  if (id == IDOK) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  }
}

void Dialog::SetTextFromUser(int id, const std::string& text) {
  // Changed is left out in the FromUser calls because the front end is the source of the value and
  // already shows it. The edit limit is not applied here.
  if (ControlState* c = FindControl(id)) c->text = text;
}

void Dialog::SetSelectionFromUser(int id, int index) {
  ControlState* c = FindControl(id);
  if (!c || !IsListKind(c->kind)) return;
  const bool valid = index >= 0 && index < static_cast<int>(c->items.size());
  // Same rules as SetCurSel, minus the peer call; keep the two in step.
  c->selected = valid ? index : -1;
  if (c->kind == ControlKind::ComboBox) c->text = valid ? c->items[index] : std::string();
}

void Dialog::SetCheckFromUser(int id, int state) {
  if (ControlState* c = FindControl(id)) c->checked = state;
}

Dialog* GetMainWindow() { return g_mainWindow; }
void SetMainWindow(Dialog* dlg) { g_mainWindow = dlg; }

}  // namespace ui
