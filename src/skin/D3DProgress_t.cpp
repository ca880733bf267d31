// SPDX-License-Identifier: MIT
#include "skin/D3DProgress_t.h"

#include <type_traits>

#include "common/ProgressColours.h"
#include "platform/Clock.h"
#include "skin/Skin_c.h"
#include "ui/FrontEnd.h"
#include "ui/Geometry.h"

namespace {
constexpr int kTemplate = 140;
constexpr int kBar = 1027;
// Often enough that the bar moves smoothly, seldom enough that the pump costs nothing
// next to the hashing.
constexpr std::uint64_t kPumpEveryMs = 30;
// The bars take the colours of the settings file as they are.
static_assert(std::is_same_v<RgbColour, ui::Colour> && MakeRgb(1, 2, 3) == ui::Rgb(1, 2, 3));
}  // namespace

D3DProgress_t::D3DProgress_t() : ui::Dialog(kTemplate) {}

D3DProgress_t::~D3DProgress_t() {
  if (IsWindow()) DestroyWindow();
}

void D3DProgress_t::Start(int count) {
  SetRange(kBar, 0, count);
  SetPos(kBar, 0);
  SetStep(kBar, 1);
  Invalidate();
  UpdateWindow();
  // The caption that usually follows is shown at once too.
  m_lastPump = 0;
}

void D3DProgress_t::SetCaption(const std::string& text) {
  SetWindowText(text);
  KeepPainting();
}

void D3DProgress_t::StepIt() {
  ui::Dialog::StepIt(kBar);
  KeepPainting();
}

void D3DProgress_t::KeepPainting() {
  if (!IsWindow() || !ui::HasFrontEnd()) return;
  const std::uint64_t now = platform::Clk().TickMs();
  if (m_lastPump != 0 && now - m_lastPump < kPumpEveryMs) return;
  m_lastPump = now;
  ui::DispatchPending();
}

void D3DProgress_t::Finish() {
  if (IsWindow()) DestroyWindow();
}

bool D3DProgress_t::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  CentreWindow();
  SetRange(kBar, 0, 0);
  SetPos(kBar, 0);
  SetBarColour(kBar, ProgressBarColour);
  SetBkColour(kBar, ProgressBackColour);
  return true;
}

bool D3DProgress_t::OnPaint(ui::Painter& p, const ui::Rect& client) {
  Skin_c& skin = Skin_c::Instance();
  if (skin.IsReloading()) return false;
  const ui::Image* texture = skin.Texture();
  if (!texture || !p.HasRasterCaps()) return false;
  const ui::Size s = texture->GetSize();
  if (s.cx > 0 && s.cy > 0) {
    for (int y = 0; y < client.Height(); y += s.cy)
      for (int x = 0; x < client.Width(); x += s.cx) p.CopyImage(*texture, 0, 0, {x, y, x + s.cx, y + s.cy});
  } else {
    p.CopyImage(*texture, 0, 0, {0, 0, client.Width(), client.Height()});
  }
  return true;
}
