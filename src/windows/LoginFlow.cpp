// SPDX-License-Identifier: MIT
#include "windows/LoginFlow.h"

#include <utility>

#include "login/BinaryStream.h"
#include "windows/CharacterEntry_c.h"

// Turns each window event into one step, a request to post and an action to take, and updates the
// state, the OK count and the running-request flag on the way. The first OK press posts the login
// and the second the play command; further presses do nothing until an event lowers the count.
// SetPlayData must come before KeepPlaying and PlayData, whose handling copies the stored values
// into the hand-off texts. Once the window has ended, TakeHandOff passes those texts on and wipes
// the flow.
LoginFlow::Step LoginFlow::On(Event e) {
  switch (e) {
    case Event::OkPressed:
      ++m_nOkCount;
      if (m_nOkCount == 1) return {Request::None, Action::PostLogin};
      if (m_nOkCount == 2) return {Request::None, Action::PostPlay};
      return {};
    case Event::LoginBusy:
    case Event::LoginRefused:
      // Back at zero, the next OK press posts the login again instead of a play command.
      m_nOkCount = 0;
      return {Request::None, Action::Ignore};
    case Event::PatchStarted:
      // The OK count stays at 1: the window is on its way out.
      return {Request::None, Action::EndCancel};
    case Event::LoginChecked:
      m_state = State::LoggingIn;
      m_bRequestRunning = true;
      return {Request::PatchCheck, Action::None};
    case Event::PatchAccepted:
      return {Request::LoginInfo, Action::None};
    case Event::LoginFailed:
    case Event::Declined:
      m_bRequestRunning = false;
      ToReady();
      // Once Close has come, the window is already ending, so a late failure still closes the
      // request but no longer brings the login controls back.
      return {Request::Close, m_bClosing ? Action::None : Action::Retry};
    case Event::CharacterList:
      m_bRequestRunning = false;
      m_state = State::ChoosingCharacter;
      return {Request::Close, Action::ShowCharacters};
    case Event::LoggedInElsewhere:
      return {Request::None, Action::AskKeepPlaying};
    case Event::KeepPlaying:
      m_bRequestRunning = false;
      // The login's answer already held the play data, so this path needs no CharacterLogin
      // request.
      TakePlayData();
      m_state = State::StartingPlay;
      return {Request::Close, Action::EndOk};
    case Event::CharacterActive:
      return {Request::None, Action::ShowActive};
    case Event::ActiveAccepted:
      // The active character is the choice; playing it is the login's last step.
      m_bRequestRunning = false;
      // This state, with no request running, is what PlayCommand checks for; otherwise the play
      // that follows would be ignored.
      m_state = State::ChoosingCharacter;
      return {Request::None, Action::Play};
    case Event::PlayCommand:
      // A second OK press queued behind the login, or one during a request, is not a
      // Play: it only gives its count back.
      if (m_bRequestRunning || m_state != State::ChoosingCharacter) {
        // Two quick presses leave the count at 2. Lowered to 1, it lets the next press after the
        // character list count 2 and post Play.
        if (m_nOkCount > 1) m_nOkCount = 1;
        return {Request::None, Action::Ignore};
      }
      // The empty step, unlike Ignore, lets the window go on with the play command.
      return {};
    case Event::PlayHeld:
      // The next press then counts 2 and posts Play again; left at 2 it would count 3 and do
      // nothing.
      m_nOkCount = 1;
      return {};
    case Event::CreateNew:
      m_strCharacterId = "0";
      m_strC1 = "0";
      m_strC2 = "0";
      m_bPlayReady = true;
      // SetServer stored the address in dotted form; the hand-off carries it as decimal number
      // text, as TakePlayData writes it. The port is number text already.
      m_strServerAddress = UnsignedText(DottedAddressValue(m_strServerAddress));
      m_state = State::StartingPlay;
      return {Request::None, Action::EndOk};
    case Event::NothingToPlay:
      // Leaves m_bPlayReady alone: without play data taken before, the hand-off goes out with
      // playReady 0.
      m_state = State::StartingPlay;
      return {Request::None, Action::EndOk};
    case Event::PlayChecked:
      m_state = State::StartingPlay;
      m_bRequestRunning = true;
      return {Request::CharacterLogin, Action::None};
    case Event::PlayData:
      m_bRequestRunning = false;
      TakePlayData();
      return {Request::None, Action::EndOk};
    case Event::PlayFailed:
      // The window goes Back to the login from here.
      m_bRequestRunning = false;
      m_state = State::ChoosingCharacter;
      return {Request::Abort, Action::None};
    case Event::PlayBusy:
    case Event::PlayNotTaken:
      m_bRequestRunning = false;
      --m_nOkCount;
      m_state = State::ChoosingCharacter;
      return {Request::None, e == Event::PlayBusy ? Action::SayBusy : Action::None};
    case Event::Back:
      ToReady();
      return {Request::Abort, Action::ShowLogin};
    case Event::Close:
      m_bClosing = true;
      return {Request::Abort, Action::EndCancel};
  }
  return {};
}

void LoginFlow::ToReady() {
  m_state = State::Ready;
  m_nOkCount = 0;
}

void LoginFlow::SetLogin(std::string account, std::string password) {
  // Wiped before the new texts move in, since assignment alone could leave the previous password
  // behind in freed memory.
  m_login.Wipe();
  m_login.account = std::move(account);
  m_login.password = std::move(password);
}

void LoginFlow::SetServer(const std::string& address, std::uint32_t port) {
  m_strServerAddress = address;
  m_strServerPort = UnsignedText(port);
}

void LoginFlow::TakePlayData() {
  // Replaces the login server's address and port from SetServer with those of the play data, all
  // as decimal text.
  m_strCharacterId = UnsignedText(m_play.characterId);
  m_strServerAddress = UnsignedText(m_play.address);
  m_strServerPort = UnsignedText(m_play.port);
  m_strC1 = UnsignedText(m_play.c1);
  m_strC2 = UnsignedText(m_play.c2);
  m_bPlayReady = true;
}

// A body that cannot be read gives a default PlayData, so the caller sees no separate sign of
// failure.
PlayData LoginFlow::ReadPlayData(BinaryStream& reply) { return ReadPlayDataBody(reply).value_or(PlayData{}); }

HandOffData LoginFlow::TakeHandOff() {
  HandOffData d;
  // Must be read before the Wipe below, which resets the flag.
  d.playReady = m_bPlayReady ? 1 : 0;
  d.userName = TakeText(m_login.account);
  d.password = TakeText(m_login.password);
  d.characterId = TakeText(m_strCharacterId);
  d.serverAddress = TakeText(m_strServerAddress);
  d.serverPort = TakeText(m_strServerPort);
  d.c1 = TakeText(m_strC1);
  d.c2 = TakeText(m_strC2);
  // Also clears what the texts were made from, m_play, and puts the character id back to "0".
  Wipe();
  return d;
}

void LoginFlow::Wipe() {
  m_login.Wipe();
  for (std::string* s : {&m_strServerAddress, &m_strServerPort, &m_strC1, &m_strC2}) OverwriteText(*s);
  m_strCharacterId = "0";
  m_play = PlayData{};
  m_bPlayReady = false;
}
