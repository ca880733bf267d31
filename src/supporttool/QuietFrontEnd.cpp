// SPDX-License-Identifier: MIT
#include "supporttool/QuietFrontEnd.h"

#include "ui/Dialog.h"

namespace support {

// Cancel is returned without touching the dialog, so the calling code goes on as if the user had
// backed out.
int QuietFrontEnd::RunModal(ui::Dialog&) { return ui::IDCANCEL; }

int QuietFrontEnd::RunPropertySheet(ui::PropertySheet&) { return ui::IDCANCEL; }

ui::Answer QuietFrontEnd::ShowMessageBox(const std::string& text, const std::string&, ui::Buttons buttons, ui::Icon,
                                         ui::Dialog*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // From the hundredth kept text on, further ones are dropped, but their boxes are still answered.
  if (m_messages.size() < 100) m_messages.push_back(text);
  return ui::DefaultAnswer(buttons);
}

std::vector<std::string> QuietFrontEnd::TakeMessages() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The swap empties the list under the lock, so each text is handed out once and there is room
  // for a hundred more.
  std::vector<std::string> out;
  out.swap(m_messages);
  return out;
}

}  // namespace support
