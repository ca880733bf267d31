// SPDX-License-Identifier: MIT
#pragma once
// The main window's login, apart from the window: Ready -> Logging in -> Choosing a
// character -> Starting play, the OK press count, and the hand-off data the login
// produces. Each event gives the step the window acts on: the request it posts to the
// worker and what it shows; the window keeps the controls and the waits.
//   LoginFlow::Step s = flow.On(LoginFlow::Event::PatchAccepted);   // s.request == LoginInfo

#include <cstdint>
#include <string>

#include "login/LoginReplies.h"
#include "login/LoginRequest.h"
#include "windows/HandOffData.h"

class LoginFlow {
 public:
  enum class State { Ready, LoggingIn, ChoosingCharacter, StartingPlay };
  enum class Event {
    OkPressed,         // OK, Enter or Play
    LoginBusy,         // the login command came while a dimension update or a request ran
    LoginRefused,      // a check before the login failed (the window said why)
    PatchStarted,      // the dimension needs a patch: the patcher goes, the window ends
    LoginChecked,      // the checks passed: the login goes out, patch check first
    PatchAccepted,     // the patch check answered "go on"
    LoginFailed,       // the patch check or the login failed (the worker said why)
    CharacterList,     // the login answered with the account's characters
    LoggedInElsewhere, // ... with play data: a character is still in the game
    KeepPlaying,       //     the player goes on with it
    CharacterActive,   // ... with a character the server still has active
    ActiveAccepted,    //     the player logs in with it
    Declined,          // the player declined either question
    PlayCommand,       // the play command came
    PlayHeld,          // a check before playing failed (device, no character, no entry)
    CreateNew,         // the create-new row: the client creates the character
    NothingToPlay,     // no row at the saved choice and no active character: the client goes on its own
    PlayChecked,       // the character login goes out
    PlayData,          // the character login answered with play data
    PlayFailed,        // ... failed: the window goes back to the login
    PlayBusy,          // ... the dimension is busy: choose again, told so
    PlayNotTaken,      // ... said something else: choose again
    Back,              // Back in the character choice
    Close,             // the title-bar close
  };
  // What the window posts to the network worker for the step.
  enum class Request { None, PatchCheck, LoginInfo, CharacterLogin, Close, Abort };
  // What the window does besides.
  enum class Action {
    None,
    Ignore,           // the command is not carried out
    PostLogin,        // posts the login command
    PostPlay,         // posts the play command
    ShowCharacters,   // shows the character choice
    AskKeepPlaying,   // asks about the character still in the game
    ShowActive,       // shows the active-character window
    Play,             // goes on to play the active character
    EndOk,            // ends the window with OK: the client starts
    EndCancel,        // ends the window with Cancel
    Retry,            // the login failed: the login controls again, the page from before
    ShowLogin,        // Back: the login controls again
    SayBusy,          // tells the player to press Play again
  };
  struct Step {
    Request request = Request::None;
    Action action = Action::None;
    bool operator==(const Step&) const = default;
  };

  Step On(Event e);

  State GetState() const { return m_state; }
  int OkCount() const { return m_nOkCount; }
  bool RequestRunning() const { return m_bRequestRunning; }
  bool Closing() const { return m_bClosing; }
  bool PlayReady() const { return m_bPlayReady; }

  // The login typed for this press: a refused one is forgotten at the next press.
  void SetLogin(std::string account, std::string password);
  const LoginCredentials& Login() const { return m_login; }
  // The connected login server, for the hand-off and a create-new character.
  void SetServer(const std::string& address, std::uint32_t port);
  // The play data of the server's answer (the LoggedInElsewhere and PlayData events use it).
  void SetPlayData(const PlayData& play) { m_play = play; }
  // A request ran meanwhile (the character deletion): Play and Back wait for it.
  void SetRequestRunning(bool running) { m_bRequestRunning = running; }

  // Hands the login on once the window has ended: the flow keeps nothing of it.
  HandOffData TakeHandOff();
  // The play data of a whole reply 23 (the worker let only whole ones through).
  static PlayData ReadPlayData(BinaryStream& reply);
  // Forgets the login and the play data.
  void Wipe();

 private:
  void TakePlayData();
  void ToReady();

  State m_state = State::Ready;
  int m_nOkCount = 0;
  bool m_bRequestRunning = false;  // a login, play or deletion request is waiting
  bool m_bClosing = false;         // the title-bar close came; the window ends with Cancel
  bool m_bPlayReady = false;
  LoginCredentials m_login;
  PlayData m_play;
  std::string m_strCharacterId = "0";
  std::string m_strServerAddress;
  std::string m_strServerPort;
  std::string m_strC1;
  std::string m_strC2;
};
