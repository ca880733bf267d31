// SPDX-License-Identifier: MIT
#include "login/SocketThread_c.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ErrorLog.h"
#include "common/SiteSettings.h"
#include "common/Timeouts.h"
#include "login/LoginReplies.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/FrontEnd.h"
#include "ui/MessageBox.h"

namespace {

using platform::Format;

std::int64_t NowMs() { return static_cast<std::int64_t>(platform::Clk().TickMs()); }

constexpr unsigned kSocketGraceMs = 2000;

const char kPatchErroneous[] = "CheckIfNeedToPatch(): Server closed connection due to erronous data.";

void SleepMs(unsigned ms) { platform::Clk().Sleep(ms); }

// Handlers run on the worker's thread; the box itself belongs to the window's thread,
// and the worker waits until the player has closed it.
void WorkerMessageBox(const std::string& text) {
  ui::RunOnWindowThread([&] { ui::AppMessageBox(text); });
}

int EffectiveTimeout(int seconds) { return seconds == -1 ? GeneralTimeout.load() : seconds; }

bool IsKnownRequest(std::int32_t code) {
  switch (code) {
    case kRequestCheckIfNeedToPatch:
    case kRequestSendLoginInfo:
    case kRequestRemoveCharacter:
    case kRequestFile:
    case kRequestTestConnection:
    case kRequestClose:
    case kRequestQuit:
    case kRequestDoLogin:
      return true;
    default:
      return false;
  }
}

}  // namespace

SocketThread_c::SocketThread_c() { m_Socket.SetOwner(this); }

SocketThread_c::~SocketThread_c() {
  if (m_Thread.joinable()) {
    m_bQuit = true;
    m_Socket.CancelAndMarkAborted();
    m_Wake.notify_all();
    m_Thread.join();
  }
}

bool SocketThread_c::Start() {
  if (m_Thread.joinable()) return true;
  try {
    m_Thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SocketThread_c::SetWindowHooks(WorkerWindowHooks hooks) {
  std::lock_guard<std::mutex> g(m_HookLock);
  m_hooks = std::move(hooks);
}

void SocketThread_c::ClearWindowHooks(const void* owner) {
  std::lock_guard<std::mutex> g(m_HookLock);
  if (m_hooks.owner == owner) m_hooks = {};
}

WorkerWindowHooks SocketThread_c::WindowHooks() {
  std::lock_guard<std::mutex> g(m_HookLock);
  return m_hooks;
}

void SocketThread_c::StartProgress(const std::string& text) {
  WorkerWindowHooks h = WindowHooks();
  if (h.startProgress) h.startProgress(text);
}

void SocketThread_c::StopProgress() {
  WorkerWindowHooks h = WindowHooks();
  if (h.stopProgress) h.stopProgress();
}

bool SocketThread_c::IsIdle() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_nRequest == kRequestNone && !m_bBusy;
}

// --- posting -------------------------------------------------------------------------

void SocketThread_c::Post(std::int32_t code, const LoginCredentials* login, const std::string* version) {
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_nRequest = code;
    ++m_nPosted;
    // A request replaced before the worker took it leaves no login behind.
    m_postedLogin.Wipe();
    if (login) m_postedLogin = *login;
    if (version) {
      m_strPostedVersion = *version;
      m_bVersionPosted = true;
    }
  }
  m_Wake.notify_all();
}

void SocketThread_c::ClearServerError() {
  m_nServerErrorSubCode = -1;
  m_nServerErrorCode = 0;
}

void SocketThread_c::StartLoginRequest() {
  m_bAbortedPending = false;
  ClearServerError();
}

void SocketThread_c::Arm(bool armed) {
  m_nStartTimeMs = NowMs();
  m_bArmed = armed;
}

void SocketThread_c::SetTimeout(int seconds) {
  m_nTimeOut = seconds;
  const int effective = EffectiveTimeout(seconds);
  // The socket's own limit lies a little beyond the waiting side's, so that side decides
  // for the requests it times; the limit still ends calls that nobody waits for. In 64
  // bits: a huge setting must not wrap round to a limit of a second.
  const std::int64_t ms =
      effective > 0 ? std::min<std::int64_t>(std::int64_t(effective) * 1000 + kSocketGraceMs, INT_MAX) : 0;
  m_Socket.SetTimeouts(static_cast<unsigned>(ms), static_cast<unsigned>(ms));
  LogError("Setting timeout to " + Format("%u seconds", static_cast<unsigned>(effective)));
  WorkerWindowHooks h = WindowHooks();
  if (h.setProgressRange) {
    // Ticks of 500 ms, as StartProgress counts them.
    const int ticks = static_cast<int>(std::clamp<std::int64_t>(2 * std::int64_t(effective), INT_MIN, INT_MAX));
    ui::RunOnWindowThread([&] { h.setProgressRange(ticks); });
  }
}

void SocketThread_c::CheckIfNeedToPatch(const LoginServer& server, const LoginCredentials& login,
                                        const std::string& localVersion) {
  StartLoginRequest();
  StartProgress("Checking for patch...");
  LogError("Checking for patch");
  m_nStatus = kStatusPending;
  m_Server = server;
  Arm(true);
  Post(kRequestCheckIfNeedToPatch, &login, &localVersion);
}

void SocketThread_c::SendLoginInfo(const LoginCredentials& login) {
  StartLoginRequest();
  StartProgress("Preparing data...");
  LogError("Sending login-info");
  m_nStatus = kStatusPending;
  Arm(true);
  Post(kRequestSendLoginInfo, &login);
}

void SocketThread_c::RemoveCharacter(const LoginCredentials& login, const std::string& idText) {
  StartLoginRequest();
  m_nStatus = kStatusPending;
  StartProgress("Removing character...");
  LogError("removing character");
  m_nCharacterId = static_cast<std::uint32_t>(std::strtoul(idText.c_str(), nullptr, 10));
  Arm(true);
  Post(kRequestRemoveCharacter, &login);
}

void SocketThread_c::DoLogin(const LoginCredentials& login, const CharacterInfo_c& character,
                             const std::string& dataSource) {
  StartLoginRequest();
  m_nStatus = kStatusPending;
  StartProgress("Logging in...");
  LogError("DoLogin()");
  m_Character = character;
  m_strDataSource = dataSource;
  Arm(true);
  Post(kRequestDoLogin, &login);
}

void SocketThread_c::RequestFile(const std::string& host, int port, const std::string& path) {
  m_nResult = -1;
  m_strHost = host;
  m_nPort = port;
  m_strPath = path;
  Arm(true);
  Post(kRequestFile);
}

void SocketThread_c::TestConnection(const LoginServer& server) {
  m_nResult = -1;
  LogError(Format("Testing connection to %s:%i", server.m_strConnect.c_str(),
                  server.m_Ports.empty() ? 0 : server.m_Ports.front()));
  m_Server = server;
  Arm(false);
  Post(kRequestTestConnection);
}

void SocketThread_c::RequestClose() { Post(kRequestClose); }

void SocketThread_c::RequestQuit() {
  if (!m_bRunning) {
    m_nResult = 1;
    return;
  }
  m_nResult = -1;
  Post(kRequestQuit);
}

// --- waiting -------------------------------------------------------------------------

LoginResult SocketThread_c::WaitForResult() {
  // The server error values were cleared when the request was posted: clearing them
  // here would wipe out what a quick answer already stored.
  m_bEscaped = false;
  ForgetEarlierEscape();
  // The wait ended the request itself (Escape, time-out): that is its outcome, whatever
  // the worker, cut off on its way, or the window's own handling of the key then set.
  bool endedByWait = false;
  while (m_nStatus.load() == kStatusPending) {
    ui::DispatchPending();
    if (ui::TakeEscapeReleased()) {
      m_bEscaped = true;
      endedByWait = true;
      m_nStatus = kStatusNoAnswer;
      Abort();
      StopProgress();
      break;
    }
    if (m_bArmed && m_nStatus.load() == kStatusPending &&
        NowMs() - m_nStartTimeMs.load() >= std::int64_t(EffectiveTimeout(m_nTimeOut)) * 1000) {
      endedByWait = true;
      m_nStatus = kStatusNoAnswer;
      Abort();
      break;
    }
    SleepMs(1);
  }
  // What this wait returns; an answer that lands while the abort below runs changes nothing.
  const std::int32_t status = endedByWait ? kStatusNoAnswer : m_nStatus.load();
  StopProgress();
  if (status != kStatusPatchOk && status != kStatusCharacterList && status != kStatusRefused &&
      status != kStatusCharacterRemoved && status != kStatusLoginOther)
    Abort();
  m_nStatus = status;
  if (endedByWait) {
    // Nothing the server may have said meanwhile is shown.
    ClearServerError();
    if (m_bEscaped) {
      LogError("WaitForResult(): ESCAPE was pressed");
      ui::AppMessageBox(
          "Did not receive a response from Loginhandler due to user intervension (ESCAPE was pressed).\n");
    } else {
      const int seconds = static_cast<int>((NowMs() - m_nStartTimeMs.load()) / 1000);
      LogError(Format("WaitForResult(): no response in %i seconds", seconds));
      ui::AppMessageBox(Format("Did not receive a response from Loginhandler in %i seconds.\n"
                               "The server might be down, or the timeoutvalue was set to low for your "
                               "connectiontype.\nIf your connection is slow, try to increase the timeoutvalues "
                               "by clicking 'Settings'.\nIf the problem persists, please contact ",
                               seconds) +
                        Site().SupportContact + "\n");
    }
  } else if (status == kStatusNoAnswer && m_bAbortedPending) {
    // Whoever aborted (the window closing) knows why; the server was not at fault.
    LogError("WaitForResult(): the request was aborted");
  } else if (status == kStatusNotSent) {
    ui::AppMessageBox(
        "Could not send information to the server, possibly because of a timeout. If the problem persists, try "
        "increasing the timeout settings and try again.");
  }
  EndWait();
  // Read once the request is over: an aborted one has ended, and a worker whose handler
  // set the status writes nothing of it any more.
  LoginResult result;
  result.status = status;
  result.serverErrorCode = m_nServerErrorCode.load();
  result.serverErrorSubCode = m_nServerErrorSubCode.load();
  result.server = m_Server;
  if (status == kStatusCharacterList || status == kStatusPlayData || status == kStatusCharacterActive) {
    result.replyHeader = m_Socket.ReplyHeader();
    result.reply.assign(m_Socket.ReplyBody(), m_Socket.ReplyBody() + m_Socket.ReplyBodySize());
  }
  return result;
}

RequestResult SocketThread_c::WaitForRequest() {
  m_bEscaped = false;
  ForgetEarlierEscape();
  while (m_nResult.load() == -1) {
    if (m_bArmed && NowMs() - m_nStartTimeMs.load() >= std::int64_t(EffectiveTimeout(m_nTimeOut)) * 1000) {
      Abort();
      break;
    }
    ui::DispatchPending();
    if (ui::TakeEscapeReleased()) {
      Abort();
      StopProgress();
    }
    SleepMs(1);
  }
  EndWait();
  RequestResult result;
  result.ok = m_nResult.load() != 0;
  if (result.ok) result.fileText = m_strFileText;
  result.server = m_Server;
  return result;
}

void SocketThread_c::ForgetEarlierEscape() {
  // Only an Escape pressed during this wait cancels it: one that another pump saw (the
  // abort's, a window's own loop) belongs to what the player did then.
  (void)ui::TakeEscapeReleased();
}

void SocketThread_c::EndWait() {
  m_bArmed = false;
  std::lock_guard<std::mutex> g(m_Lock);
  m_nRequest = kRequestNone;
}

void SocketThread_c::Abort() {
  LogError("Abort() was called");
  // A login request that is still pending ends here: the close below replaces it or
  // cancels it, so no answer can come, and its wait must not sit out the time-out.
  std::int32_t pending = kStatusPending;
  if (m_nStatus.compare_exchange_strong(pending, kStatusNoAnswer)) m_bAbortedPending = true;
  {
    // Under the lock, so the cancel lands either before the worker takes a request (which
    // the close then replaces) or on the request it took: never in between.
    std::lock_guard<std::mutex> g(m_Lock);
    m_Socket.CancelAndMarkAborted();
    m_nRequest = kRequestClose;
    ++m_nPosted;
    m_postedLogin.Wipe();
  }
  m_Wake.notify_all();
  // Without a running loop nobody would ever take the close.
  while (m_bRunning) {
    {
      std::lock_guard<std::mutex> g(m_Lock);
      if (m_nRequest == kRequestNone && !m_bBusy) break;
    }
    ui::DispatchPendingWithoutInput();
    SleepMs(5);
  }
  m_nResult = 0;
}

void SocketThread_c::ShowServerErrorPage(const LoginResult& result) {
  WorkerWindowHooks h = WindowHooks();
  if (h.showErrorPage) h.showErrorPage(result.serverErrorCode, result.serverErrorSubCode);
}

// --- the worker's side -----------------------------------------------------------------

std::int32_t SocketThread_c::TakeRequest() {
  std::unique_lock<std::mutex> g(m_Lock);
  m_Wake.wait_for(g, std::chrono::milliseconds(100), [&] { return m_nRequest != kRequestNone || m_bQuit; });
  if (m_nRequest == kRequestNone) return kRequestNone;
  if (!IsKnownRequest(m_nRequest)) {
    m_nRequest = kRequestNone;
    return kRequestNone;
  }
  m_nTaken = m_nPosted;
  m_bBusy = true;
  m_Socket.ResetAbort();
  // From here the login is the running request's: the window side may post the next one.
  m_requestLogin.account = TakeText(m_postedLogin.account);
  m_requestLogin.password = TakeText(m_postedLogin.password);
  if (m_bVersionPosted) {
    m_strRequestVersion = m_strPostedVersion;
    m_bVersionPosted = false;
  }
  return m_nRequest;
}

void SocketThread_c::FinishRequest(std::int32_t) {
  // The request is over: the worker keeps nothing of its login.
  m_requestLogin.Wipe();
  std::lock_guard<std::mutex> g(m_Lock);
  // A request posted while this one ran (a close from Abort) is carried out next.
  if (m_nPosted == m_nTaken) m_nRequest = kRequestNone;
  m_bBusy = false;
}

// Only a pending request takes an outcome: once the wait has ended it (Escape, time-out)
// or an abort has cut it off, what the worker finds on its way out changes nothing.
void SocketThread_c::SetStatus(std::int32_t status) {
  std::int32_t pending = kStatusPending;
  m_nStatus.compare_exchange_strong(pending, status);
}

void SocketThread_c::SetStatusIfPending(std::int32_t status) {
  if (m_bHandlerRan) return;
  std::int32_t pending = kStatusPending;
  m_nStatus.compare_exchange_strong(pending, status);
}

void SocketThread_c::Run() {
  // Network work must not take time from the windows.
  platform::LowerCurrentThreadPriority();
  m_bRunning = true;
  while (!m_bQuit) {
    const std::int32_t code = TakeRequest();
    if (code == kRequestNone) continue;
    m_bHandlerRan = false;
    if (code == kRequestFile || code == kRequestTestConnection) {
      if (m_Socket.IsOpen()) m_Socket.Close();
    }
    if (m_Socket.IsBlocking()) m_Socket.CancelAndMarkAborted();
    m_nCurrentRequest = code;
    if (code == kRequestQuit) {
      {
        std::lock_guard<std::mutex> g(m_Lock);
        m_nRequest = kRequestNone;
        m_bBusy = false;
      }
      if (m_Socket.IsBlocking()) m_Socket.CancelAndMarkAborted();
      m_Socket.Close();
      m_nResult = 1;
      break;
    }
    Carry(code);
    FinishRequest(code);
  }
  m_bRunning = false;
}

void SocketThread_c::Carry(std::int32_t code) {
  switch (code) {
    case kRequestCheckIfNeedToPatch:
      m_Socket.SetServer(&m_Server);
      m_bArmed = false;
      if (!m_Socket.ConnectToServer()) {
        SetStatus(kStatusRefused);
      } else if (m_Socket.LastError() == 10004) {
        SetStatus(kStatusNotSent);
      } else {
        m_nPort = m_Server.m_nConnectedPort;
        m_strHost = m_Server.m_strConnect;
        Arm(true);
        SetTimeout(m_nTimeOut);
        if (!m_Socket.CheckIfNeedToPatch(
                m_requestLogin, m_strRequestVersion, [this](int e) { OnPatchClosed(e); },
                [this](int e) { OnPatchReply(e); }))
          NotSent();
      }
      break;
    case kRequestSendLoginInfo:
      SetTimeout(m_nTimeOut);
      if (!m_Socket.SendLoginInfo(
              m_requestLogin, m_strRequestVersion, [this](int e) { OnLoginClosed(e); },
              [this](int e) { OnLoginReply(e); }))
        NotSent();
      break;
    case kRequestRemoveCharacter:
      SetTimeout(m_nTimeOut);
      if (!m_Socket.DeleteCharacter(m_requestLogin, m_strRequestVersion, m_nCharacterId)) NotSent();
      break;
    case kRequestDoLogin:
      SetTimeout(m_nTimeOut);
      if (!m_Socket.LoginCharacter(m_requestLogin, m_strRequestVersion, m_Character, m_strDataSource)) NotSent();
      break;
    case kRequestFile: {
      SetTimeout(m_nTimeOut);
      std::string text;
      const bool ok = m_Socket.GetFileContents(m_strHost, m_nPort, m_strPath, text);
      m_strFileText = text;
      m_Socket.Close();
      m_nResult = ok ? 1 : 0;
      break;
    }
    case kRequestTestConnection: {
      m_Socket.SetServer(&m_Server);
      SetTimeout(m_nTimeOut);
      const bool ok = m_Socket.ConnectToServer();
      m_Socket.Close();
      m_nResult = ok ? 1 : 0;
      break;
    }
    case kRequestClose:
      if (m_Socket.IsBlocking()) m_Socket.CancelAndMarkAborted();
      m_Socket.Close();
      m_nResult = 1;
      break;
    default:
      break;
  }
}

// --- reply handlers --------------------------------------------------------------------

std::int32_t SocketThread_c::ReplySubCode() const {
  BinaryStream s(m_Socket.ReplyBody(), m_Socket.ReplyBodySize());
  return ReadSubCodeBody(s).value_or(-1);
}

bool SocketThread_c::ReplyIsShort() const {
  const std::uint32_t type = m_Socket.ReplyHeader().type;
  if (ReplyBodyIsWhole(type, m_Socket.ReplyBody(), m_Socket.ReplyBodySize())) return false;
  LogError(Format("SocketThread_c: reply %u of %u body bytes is too short for what it carries",
                  static_cast<unsigned>(type), static_cast<unsigned>(m_Socket.ReplyBodySize())));
  return true;
}

void SocketThread_c::HandlerRan() {
  m_bArmed = false;
  m_bHandlerRan = true;
}

void SocketThread_c::StoreServerError(std::uint32_t type) {
  m_nServerErrorCode = static_cast<std::int32_t>(type);
  m_nServerErrorSubCode = ReplySubCode();
}

void SocketThread_c::ClosedByServer(const std::string& text) {
  HandlerRan();
  // The connection closed once more than the request reconnects: say that, not what the
  // last close looked like.
  WorkerMessageBox(m_Socket.KeptClosing()
                       ? Format("The Loginhandler kept closing the connection (%i attempts to reconnect).\nThe server "
                                "might be down or overloaded. Please try again later.\nIf the problem persists, "
                                "please contact ",
                                VMSocket_c::kMaxReconnects) +
                             Site().SupportContact + "\n"
                       : text);
  SetStatus(kStatusFailed);
}

void SocketThread_c::NotSent() {
  if (m_Socket.KeptClosing() && !m_bHandlerRan) return ClosedByServer("");
  SetStatusIfPending(kStatusNotSent);
}

void SocketThread_c::OnPatchReply(int) {
  if (ReplyIsShort()) return ClosedByServer(kPatchErroneous);
  HandlerRan();
  const std::uint32_t type = m_Socket.ReplyHeader().type;
  switch (type) {
    case kMsgPatchRefused:
      SetStatus(kStatusPatchRefused);
      break;
    case kMsgRefusal:
      StoreServerError(type);
      SetStatus(kStatusRefused);
      break;
    case kMsgPatchAccepted:
      SetStatus(kStatusPatchOk);
      break;
    default:
      // An answer no patch check has: the server is out of step, which is no time-out.
      LogError(Format("SocketThread_c: reply %u is no answer to the patch check", static_cast<unsigned>(type)));
      ClosedByServer(kPatchErroneous);
      break;
  }
}

void SocketThread_c::OnPatchClosed(int) {
  if (m_Socket.KeptClosing()) return ClosedByServer("");
  HandlerRan();
  SetStatus(kStatusFailed);
}

void SocketThread_c::OnLoginReply(int lastError) {
  if (ReplyIsShort()) return OnLoginClosed(lastError);
  HandlerRan();
  const std::uint32_t type = m_Socket.ReplyHeader().type;
  switch (type) {
    case kMsgCharacterList:
      SetStatus(kStatusCharacterList);
      break;
    case kMsgPlayData:
      SetStatus(kStatusPlayData);
      break;
    case kMsgCharacterActive:
      SetStatus(kStatusCharacterActive);
      break;
    case kMsgError13:
    case kMsgError16:
    case kMsgRefusal:
      StoreServerError(type);
      SetStatus(kStatusFailed);
      break;
    default:
      WorkerMessageBox(Format("Received an unknown message %u from server.\nThis is a program error in "
                              "'SocketThread' at line %i\nPlease contact ",
                              static_cast<unsigned>(type), 849) +
                       Site().SupportContact + ".");
      m_nServerErrorCode = static_cast<std::int32_t>(type);
      SetStatus(kStatusFailed);
      break;
  }
}

void SocketThread_c::OnLoginClosed(int) {
  ClosedByServer("SendLoginInfo(): Server closed connection due to erronous data.");
}

void SocketThread_c::OnDeleteReply(int lastError) {
  if (ReplyIsShort()) return OnDeleteClosed(lastError);
  HandlerRan();
  const std::uint32_t type = m_Socket.ReplyHeader().type;
  if (type == kMsgCharacterDeleted) {
    SetStatus(kStatusCharacterRemoved);
    return;
  }
  if (type == kMsgError13 || type == kMsgError16) m_nServerErrorSubCode = ReplySubCode();
  m_nServerErrorCode = static_cast<std::int32_t>(type);
  SetStatus(kStatusFailed);
}

void SocketThread_c::OnDeleteClosed(int) {
  ClosedByServer("RemoveCharacter(): Server closed connection due to erronous data.");
}

void SocketThread_c::OnCharacterLoginReply(int lastError) {
  if (ReplyIsShort()) return OnCharacterLoginClosed(lastError);
  HandlerRan();
  const std::uint32_t type = m_Socket.ReplyHeader().type;
  switch (type) {
    case kMsgPlayData:
      SetStatus(kStatusPlayData);
      break;
    case kMsgLoginOther:
      SetStatus(kStatusLoginOther);
      break;
    case kMsgRefusal:
      StoreServerError(type);
      SetStatus(kStatusRefused);
      break;
    default:
      StoreServerError(type);
      SetStatus(kStatusFailed);
      break;
  }
}

void SocketThread_c::OnCharacterLoginClosed(int) {
  ClosedByServer("LoginCharacter(): Server closed connection due to erronous data.");
}

// --- start-up and exit -----------------------------------------------------------------

std::unique_ptr<SocketThread_c> StartWorker() {
  auto worker = std::make_unique<SocketThread_c>();
  if (!worker->Start()) return nullptr;
  return worker;
}

void StopWorker(std::unique_ptr<SocketThread_c>& worker) {
  if (!worker) return;
  worker->Abort();
  worker->RequestQuit();
  worker->WaitForRequest();
  worker.reset();
}
