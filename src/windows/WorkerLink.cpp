// SPDX-License-Identifier: MIT
#include "windows/WorkerLink.h"

#include "login/SocketThread_c.h"
#include "windows/CVelmoraDlg.h"

void AbortWorker(SocketThread_c* worker) {
  if (worker) worker->Abort();
}

void RequestCloseWorker(SocketThread_c* worker) {
  if (worker) worker->RequestClose();
}

// The hooks capture dlg as a bare pointer, so the window must stay alive for as long as they are
// set: call UnhookWorker with the same dlg before the window goes. hooks.owner carries the pointer
// that UnhookWorker later hands to ClearWindowHooks.
void HookWorker(SocketThread_c* worker, CVelmoraDlg* dlg) {
  if (!worker) return;
  WorkerWindowHooks hooks;
  hooks.owner = dlg;
  hooks.startProgress = [dlg](const std::string& text) { dlg->StartProgress(text); };
  hooks.stopProgress = [dlg] { dlg->StopProgress(); };
  hooks.setProgressRange = [dlg](int upper) { dlg->SetRange(CVelmoraDlg::IDC_PROGRESS, 0, upper); };
  hooks.showErrorPage = [dlg](int code, int subCode) { dlg->ShowErrorPage(code, subCode); };
  worker->SetWindowHooks(std::move(hooks));
}

void UnhookWorker(SocketThread_c* worker, CVelmoraDlg* dlg) {
  if (worker) worker->ClearWindowHooks(dlg);
}
