// SPDX-License-Identifier: MIT
#pragma once
// The main window's calls into the network worker, in one place: the worker may not
// exist (tests, a start-up that failed to start it), and every call then does nothing.

class CVelmoraDlg;
class SocketThread_c;

void AbortWorker(SocketThread_c* worker);
void RequestCloseWorker(SocketThread_c* worker);
// Lets the worker reach the window's progress display and error page while it runs.
void HookWorker(SocketThread_c* worker, CVelmoraDlg* dlg);
void UnhookWorker(SocketThread_c* worker, CVelmoraDlg* dlg);
