// SPDX-License-Identifier: MIT
#include "windows/LimboDlg_c.h"

#include <cstdio>

#include "common/ProgressColours.h"
#include "skin/Skin_c.h"
#include "skin/VelmoraButton_t.h"

// Shows the active character and runs a countdown whose single counter drives both the bar and the
// right to close. Each timer tick lowers the counter, and OnCancel, to which OnClose forwards,
// does nothing while it is above zero. Once it is down to zero the next tick cancels the dialog,
// whereas OnOK ends it with IDOK at any point. The skin paints the window and shows through behind
// the static controls.
LimboDlg_c::LimboDlg_c(const std::string& name, const std::string& area, const std::string& profession,
                       std::uint32_t level, int countdown, ui::Dialog* parent)
    : ui::Dialog(IDD, parent),
      m_btnLogin(std::make_unique<VelmoraButton_t>()),
      m_nCountdown(countdown),
      m_strName(name),
      m_strArea(area),
      m_strProfession(profession),
      m_nLevel(level) {}

LimboDlg_c::~LimboDlg_c() = default;

std::string LimboDlg_c::MessageText(const std::string& name, const std::string& profession, std::uint32_t level,
                                    const std::string& area) {
  // A 32-bit level has at most ten digits (4294967295), so the buffer holds any value with its
  // terminator.
  char levelText[16];
  std::snprintf(levelText, sizeof levelText, "%u", level);
  return "The following character is active on the server:\nName\t\t: " + name + "\nProfession\t: " + profession +
         "\nLevel\t\t: " + levelText + "\nArea\t\t: " + area +
         "\n\nClick \"Login\" to log in with this character. To choose another character; wait until this dialog "
         "box disappears and do normal login.";
}

bool LimboDlg_c::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  m_btnLogin->Attach(*this, ui::IDOK);
  SetItemText(IDC_MESSAGE, MessageText(m_strName, m_strProfession, m_nLevel, m_strArea));
  // The bar starts full and empties: a countdown of 20 gives the range 0 to 20, starting at 20,
  // and ten seconds of ticks.
  SetRange(IDC_COUNTDOWN, 0, m_nCountdown);
  SetStep(IDC_COUNTDOWN, 1);
  SetPos(IDC_COUNTDOWN, m_nCountdown);
  SetBarColour(IDC_COUNTDOWN, ProgressBarColour);
  SetBkColour(IDC_COUNTDOWN, ProgressBackColour);
  SetTimer(kCountdownTimer, kTickMs);
  return true;
}

void LimboDlg_c::OnTimer(unsigned id) {
  if (id != kCountdownTimer) return;
  // The tick that finds zero closes the window, not the one that reaches it: a countdown of 2
  // shows 1 after 0.5 s, 0 after 1 s, and closes at 1.5 s.
  if (m_nCountdown <= 0) {
    KillTimer(kCountdownTimer);
    // Passes the check in OnCancel because the counter has run out.
    OnCancel();
    return;
  }
  --m_nCountdown;
  SetPos(IDC_COUNTDOWN, m_nCountdown);
}

void LimboDlg_c::OnOK() {
  // Countdown() therefore reads 0 after a login as well as after a timeout; only the dialog's
  // result tells them apart.
  m_nCountdown = 0;
  KillTimer(kCountdownTimer);
  EndDialog(ui::IDOK);
}

void LimboDlg_c::OnCancel() {
  // Only the countdown closes the window: the player either logs in or waits.
  if (m_nCountdown > 0) return;
  EndDialog(ui::IDCANCEL);
}

void LimboDlg_c::OnClose() { OnCancel(); }

void LimboDlg_c::OnDestroy() {
  KillTimer(kCountdownTimer);
  m_btnLogin->Detach();
}

bool LimboDlg_c::OnPaint(ui::Painter& p, const ui::Rect& client) {
  return Skin_c::Instance().PaintBackground(p, client);
}

ui::CtlColor LimboDlg_c::OnCtlColor(int id) {
  // An unknown id or a control of another kind gets the default colours.
  const ui::ControlState* control = FindControl(id);
  if (!control || control->kind != ui::ControlKind::Static) return {};
  const ui::Rect r = GetItemRect(id);
  return Skin_c::Instance().ShowBackgroundThrough(ui::Rect{0, 0, r.Width(), r.Height()});
}
