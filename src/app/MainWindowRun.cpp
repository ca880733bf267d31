// SPDX-License-Identifier: MIT
#include "app/MainWindowRun.h"

#include <utility>

#include "ui/Dialog.h"
#include "windows/CVelmoraDlg.h"

// Runs the main window modally and returns its result. The setup must be in the dialog before
// DoModal, and the login is taken out only after IDOK; any other ending leaves the outcome's
// hand-off as constructed.
MainWindowOutcome RunMainWindow(MainWindowSetup setup) {
  MainWindowOutcome outcome;
  CVelmoraDlg dlg;
  ui::SetMainWindow(&dlg);
  dlg.SetWorker(setup.worker);
  dlg.m_bWebBrowser = setup.webBrowser ? 1 : 0;
  dlg.SetLocalVersion(std::move(setup.localVersion), setup.largeClient);
  dlg.m_strErrorKey = std::move(setup.errorKey);
  if (setup.passEssentialFiles) dlg.SetEssentialFiles(std::move(setup.essentialFiles));
  outcome.result = dlg.DoModal();
  if (outcome.result == ui::IDOK) outcome.handOff = dlg.TakeHandOff();
  // The login must not stay in the window's controls after it ended.
  dlg.SetItemText(CVelmoraDlg::IDC_ACCOUNT, "namnamnamnam");
  dlg.SetItemText(CVelmoraDlg::IDC_PASSWORD, "wordwordword");
  // dlg is a local: its registered pointer must not outlive it.
  ui::SetMainWindow(nullptr);
  return outcome;
}
