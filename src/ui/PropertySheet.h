// SPDX-License-Identifier: MIT
#pragma once
// A modal property sheet with tabbed pages. A page's controls exist only after the page
// was shown once, and only such pages get OnOK when the sheet closes with OK.

#include <string>
#include <vector>

#include "ui/Dialog.h"

namespace ui {

class PropertySheet;

class PropertyPage : public Dialog {
 public:
  explicit PropertyPage(int templateId) : Dialog(templateId) {}
  explicit PropertyPage(const DialogTemplate* tmpl) : Dialog(tmpl) {}
  // Tab title: the template's caption.
  std::string Title() const;
  bool WasShown() const { return m_shown; }
  void MarkShown() { m_shown = true; }
  PropertySheet* Sheet() const { return m_sheet; }
  void SetSheet(PropertySheet* s) { m_sheet = s; }

  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }
  // The sheet closed with OK (only for pages that were shown).
  void OnOK() override {}
  void OnCancel() override {}

 private:
  bool m_shown = false;
  PropertySheet* m_sheet = nullptr;
};

class PropertySheet {
 public:
  PropertySheet(std::string caption, Dialog* parent, int selectPage = 0)
      : m_caption(std::move(caption)), m_parent(parent), m_active(selectPage) {}
  virtual ~PropertySheet() = default;
  // The headless front end drives this sheet with the script's verbs (tab, set, click, ...)
  // instead of taking one result word for it.
  virtual bool IsScriptDriven() const { return false; }
  void AddPage(PropertyPage* page);  // not owned
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  PropertyPage* GetPage(int i) const { return m_pages.at(i); }
  int GetActiveIndex() const { return m_active; }
  void SetActiveIndex(int i) { m_active = i; }
  const std::string& Caption() const { return m_caption; }
  Dialog* Parent() const { return m_parent; }
  void SetNoApplyButton(bool v) { m_noApply = v; }
  void SetNoHelpButton(bool v) { m_noHelp = v; }
  bool HasApplyButton() const { return !m_noApply; }
  bool HasHelpButton() const { return !m_noHelp; }

  // Runs the sheet modally; IDOK or IDCANCEL.
  int DoModal();
  // For the front ends: OK pressed: OnOK to every page that was shown.
  void ApplyOk();
  void ApplyCancel();

 private:
  std::string m_caption;
  Dialog* m_parent;
  std::vector<PropertyPage*> m_pages;
  int m_active;
  bool m_noApply = false;
  bool m_noHelp = false;
};

}  // namespace ui
