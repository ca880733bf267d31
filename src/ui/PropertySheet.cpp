// SPDX-License-Identifier: MIT
#include "ui/PropertySheet.h"

#include "ui/FrontEnd.h"

namespace ui {

std::string PropertyPage::Title() const { return Template() ? Template()->caption : std::string(); }

void PropertySheet::AddPage(PropertyPage* page) {
  if (!page) return;
  // Only the pointer is kept, so the page has to outlive its use by the sheet.
  page->SetSheet(this);
  m_pages.push_back(page);
}

int PropertySheet::DoModal() {
  if (!HasFrontEnd()) return -1;
  // A start page out of range becomes the first one. The -1 above is neither IDOK nor IDCANCEL.
  if (m_active < 0 || m_active >= GetPageCount()) m_active = 0;
  return Front().RunPropertySheet(*this);
}

void PropertySheet::ApplyOk() {
  for (PropertyPage* p : m_pages)
    if (p->WasShown()) p->OnOK();
}

void PropertySheet::ApplyCancel() {
  for (PropertyPage* p : m_pages)
    if (p->WasShown()) p->OnCancel();
}

}  // namespace ui
