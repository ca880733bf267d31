// SPDX-License-Identifier: MIT
#include "frontends/headless/Peer.h"

#include <algorithm>

#include "frontends/headless/Transcript.h"

namespace headless {

namespace {

// Rounds to the nearest, halves away from zero, with the product in 64 bits so it cannot overflow.
// A width of 7 units gives 7 * 6 = 42, (42 + 2) / 4 = 11 pixels, and -7 gives -11.
int MulDivRound(int v, int num, int den) {
  const long long p = static_cast<long long>(v) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

}  // namespace

void Peer::WindowMoved() {
  if (!m_dlg) return;
  const ui::Rect r = m_dlg->GetWindowRect();
  m_dlg->OnSize(r.Width(), r.Height());
}

void Peer::SetTimer(unsigned id, unsigned ms) {
  // An id already in use gets a new interval and starts afresh. Zero milliseconds count as one, so
  // the interval is at least 1.
  m_timers[id] = Timer{std::max(1u, ms), Clock::now() + std::chrono::milliseconds(std::max(1u, ms))};
}

ui::Rect Peer::MapDialogRect(const ui::Rect& du) const {
  // The dialog base units of an 8-point "MS Sans Serif": 6 x 13 pixels.
  return {MulDivRound(du.left, 6, 4), MulDivRound(du.top, 13, 8), MulDivRound(du.right, 6, 4),
          MulDivRound(du.bottom, 13, 8)};
}

void Peer::Navigate(int id, const std::string& url, const std::string&) {
  // After Detach there is no template id to report, so the request is dropped.
  if (!m_dlg) return;
  m_host.RecordEvent("{\"event\":\"navigate\",\"template\":" + std::to_string(m_dlg->TemplateId()) +
                     ",\"id\":" + std::to_string(id) + ",\"url\":" + Quote(url) + "}");
}

}  // namespace headless
