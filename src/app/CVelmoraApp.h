// SPDX-License-Identifier: MIT
#pragma once
// The application object: the whole life of the launcher runs in InitInstance, which
// ends through Shutdown on every path once the preferences are loaded.
//   CVelmoraApp app;
//   app.InitInstance(words);   // returns false; the client launch never returns

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine_c.h"
#include "app/HandOff.h"
#include "app/MainWindowRun.h"

class SocketThread_c;

class CVelmoraApp {
 public:
  CVelmoraApp();
  ~CVelmoraApp();
  CVelmoraApp(const CVelmoraApp&) = delete;
  CVelmoraApp& operator=(const CVelmoraApp&) = delete;

  // The start-up sequence over the command-line words (without the program name).
  // Always false: the process ends when it returns.
  bool InitInstance(const std::vector<std::string>& words);
  // The exit routine; runs at most once.
  void Shutdown() {
    ClientLaunch none;
    Shutdown(none);
  }

  std::unique_ptr<SocketThread_c> m_pWorker;  // the network worker, from its start to Shutdown
  int m_bOleInitialized = 0;                   // the embedded web view is in use

  const CommandLine_c& CommandLine() const { return m_cmdInfo; }

  // The main window's run: RunMainWindow unless a test put a stand-in here.
  std::function<MainWindowOutcome(const MainWindowSetup&)> m_runMainWindow;

 private:
  void RunSequence();
  // The exit routine, then the client's start when the sequence prepared one: the
  // window's hand-off reaches it from RunSequence only.
  void Shutdown(ClientLaunch& launch);

  std::vector<std::string> m_words;
  CommandLine_c m_cmdInfo;
  bool m_bDefaultsLoaded = false;  // the defaults loaded: Shutdown saves the preferences
  bool m_bSavePreferences = true;  // false: an unreadable Prefs.xml could not be set aside
  bool m_bTimeoutsRead = false;    // the timeouts were read: Shutdown writes the timeout file
  bool m_bShutdownDone = false;
};
