// SPDX-License-Identifier: MIT
// The login flow without a window: each event from each state, the state it leads to,
// the request the window then posts and what it does besides; and the hand-off data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/LoginFlow.h"

namespace {

using S = LoginFlow::State;
using E = LoginFlow::Event;
using R = LoginFlow::Request;
using A = LoginFlow::Action;

// The events that lead a new flow to a state, as the window sends them.
std::vector<E> PathTo(S state) {
  // Each longer path begins with the shorter one's events, so a flow is always taken through real
  // transitions and never set to a state directly. The paths also leave a press count behind: 1 in
  // LoggingIn and ChoosingCharacter, 2 in StartingPlay. The okCount values in the table below
  // include those presses.
  switch (state) {
    case S::Ready: return {};
    case S::LoggingIn: return {E::OkPressed, E::LoginChecked};
    case S::ChoosingCharacter: return {E::OkPressed, E::LoginChecked, E::PatchAccepted, E::CharacterList};
    case S::StartingPlay:
      return {E::OkPressed, E::LoginChecked, E::PatchAccepted, E::CharacterList, E::OkPressed, E::PlayCommand,
              E::PlayChecked};
  }
  // Reached only for a value outside the four enumerators. With no default label in the switch, a
  // compiler can still warn when a new state lacks a path.
  return {};
}

// The names are indexed by the enumerator's numeric value, so their order must match the
// declaration of State, and a new state needs its name here before it is used in a row.
const char* Name(S s) {
  const char* names[] = {"Ready", "LoggingIn", "ChoosingCharacter", "StartingPlay"};
  return names[static_cast<int>(s)];
}

// Every row gets a flow of its own, walks it to the start state, applies the extra events and then
// checks only what the last event did. The rows together pin down the press count: the first OK
// posts the login, the second the play, a third nothing. A refused, failed or declined login sets
// it back to 0, while a held or busy play takes off one press, from 2 to 1.
TEST(LoginFlowTest, EachEventLeadsToItsStateAndRequest) {
  const struct {
    const char* name;
    S from;
    std::vector<E> before;  // after the path to from
    // The one event whose returned step is checked.
    E event;
    S to;
    R request;
    A action;
    // Presses counted after the event, including those made on the path. For "character login" the
    // path gives 1 and the row's own OkPressed makes it 2.
    int okCount;
    // Not the same as having just asked for a request: "character list" returns Close and leaves
    // none running, while "the close during the login" returns Abort and still counts it as
    // running until LoginFailed arrives.
    bool requestRunning;
  } rows[] = {
      {"first OK posts the login", S::Ready, {}, E::OkPressed, S::Ready, R::None, A::PostLogin, 1, false},
      {"second OK posts the play", S::Ready, {E::OkPressed}, E::OkPressed, S::Ready, R::None, A::PostPlay, 2, false},
      {"third OK does nothing", S::Ready, {E::OkPressed, E::OkPressed}, E::OkPressed, S::Ready, R::None, A::None, 3, false},
      {"login during an update", S::Ready, {E::OkPressed}, E::LoginBusy, S::Ready, R::None, A::Ignore, 0, false},
      {"a check refuses", S::Ready, {E::OkPressed}, E::LoginRefused, S::Ready, R::None, A::Ignore, 0, false},
      {"the patcher starts", S::Ready, {E::OkPressed}, E::PatchStarted, S::Ready, R::None, A::EndCancel, 1, false},
      {"checks passed", S::Ready, {E::OkPressed}, E::LoginChecked, S::LoggingIn, R::PatchCheck, A::None, 1, true},
      {"play queued behind the login", S::Ready, {E::OkPressed, E::OkPressed}, E::PlayCommand, S::Ready, R::None,
       A::Ignore, 1, false},
      {"patch check accepted", S::LoggingIn, {}, E::PatchAccepted, S::LoggingIn, R::LoginInfo, A::None, 1, true},
      {"login failed", S::LoggingIn, {}, E::LoginFailed, S::Ready, R::Close, A::Retry, 0, false},
      {"character list", S::LoggingIn, {}, E::CharacterList, S::ChoosingCharacter, R::Close, A::ShowCharacters, 1,
       false},
      {"play data at the login", S::LoggingIn, {}, E::LoggedInElsewhere, S::LoggingIn, R::None, A::AskKeepPlaying, 1,
       true},
      {"... kept", S::LoggingIn, {E::LoggedInElsewhere}, E::KeepPlaying, S::StartingPlay, R::Close, A::EndOk, 1, false},
      {"... declined", S::LoggingIn, {E::LoggedInElsewhere}, E::Declined, S::Ready, R::Close, A::Retry, 0, false},
      {"active character", S::LoggingIn, {}, E::CharacterActive, S::LoggingIn, R::None, A::ShowActive, 1, true},
      {"... accepted", S::LoggingIn, {E::CharacterActive}, E::ActiveAccepted, S::ChoosingCharacter, R::None, A::Play, 1,
       false},
      {"... declined", S::LoggingIn, {E::CharacterActive}, E::Declined, S::Ready, R::Close, A::Retry, 0, false},
      {"play while a request waits", S::LoggingIn, {E::OkPressed}, E::PlayCommand, S::LoggingIn, R::None, A::Ignore, 1,
       true},
      {"the close during the login", S::LoggingIn, {}, E::Close, S::LoggingIn, R::Abort, A::EndCancel, 1, true},
      {"... then its failure does nothing more", S::LoggingIn, {E::Close}, E::LoginFailed, S::Ready, R::Close, A::None,
       0, false},
      {"play goes on to the checks", S::ChoosingCharacter, {E::OkPressed}, E::PlayCommand, S::ChoosingCharacter,
       R::None, A::None, 2, false},
      {"play held", S::ChoosingCharacter, {E::OkPressed}, E::PlayHeld, S::ChoosingCharacter, R::None, A::None, 1,
       false},
      {"create new", S::ChoosingCharacter, {E::OkPressed}, E::CreateNew, S::StartingPlay, R::None, A::EndOk, 2, false},
      {"nothing to play", S::ChoosingCharacter, {E::OkPressed}, E::NothingToPlay, S::StartingPlay, R::None, A::EndOk, 2,
       false},
      {"character login", S::ChoosingCharacter, {E::OkPressed}, E::PlayChecked, S::StartingPlay, R::CharacterLogin,
       A::None, 2, true},
      {"back", S::ChoosingCharacter, {}, E::Back, S::Ready, R::Abort, A::ShowLogin, 0, false},
      {"play data", S::StartingPlay, {}, E::PlayData, S::StartingPlay, R::None, A::EndOk, 2, false},
      {"play failed", S::StartingPlay, {}, E::PlayFailed, S::ChoosingCharacter, R::Abort, A::None, 2, false},
      {"dimension busy", S::StartingPlay, {}, E::PlayBusy, S::ChoosingCharacter, R::None, A::SayBusy, 1, false},
      {"another answer", S::StartingPlay, {}, E::PlayNotTaken, S::ChoosingCharacter, R::None, A::None, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(Name(row.from)) + ": " + row.name);
    LoginFlow flow;
    // The steps returned on the way are dropped; the path only has to reach the state.
    for (E e : PathTo(row.from)) flow.On(e);
    // An ASSERT, because the checks below mean nothing from a wrong start state. It leaves the
    // whole test, so the rows after it are not run either.
    ASSERT_EQ(flow.GetState(), row.from);
    for (E e : row.before) flow.On(e);
    const LoginFlow::Step step = flow.On(row.event);
    EXPECT_EQ(flow.GetState(), row.to);
    EXPECT_EQ(step.request, row.request);
    EXPECT_EQ(step.action, row.action);
    EXPECT_EQ(flow.OkCount(), row.okCount);
    EXPECT_EQ(flow.RequestRunning(), row.requestRunning);
  }
}

// One way of ending the login, with the complete data the flow should then hand over.
struct HandOffRow {
  const char* name;
  std::vector<E> events;  // after the path to the character choice
  bool playData;          // the server's play data is set before the events
  HandOffData want;
};

// The three endings differ in where the address and port come from. With play data they are the
// server's own; without it they are those given to SetServer, as a number for a new character and
// as the unchanged text when there is no row to play.
TEST(LoginFlowTest, HandOffCarriesWhatTheLoginEndedWith) {
  const PlayData play{5002, 0x7F000001, 7600, 11, 22};
  const HandOffRow rows[] = {
      {"character login", {E::OkPressed, E::PlayCommand, E::PlayChecked, E::PlayData}, true,
       {1, "tester", "secret-pw", "5002", "2130706433", "7600", "11", "22"}},
      // The client makes the character; the address goes as the dotted parser's value.
      {"create new", {E::OkPressed, E::PlayCommand, E::CreateNew}, false,
       {1, "tester", "secret-pw", "0", "16777343", "7501", "0", "0"}},
      {"no row to play", {E::OkPressed, E::PlayCommand, E::NothingToPlay}, false,
       {0, "tester", "secret-pw", "0", "127.0.0.1", "7501", "", ""}},
  };
  for (const HandOffRow& row : rows) {
    SCOPED_TRACE(row.name);
    LoginFlow flow;
    flow.SetLogin("tester", "secret-pw");
    for (E e : PathTo(S::ChoosingCharacter)) {
      flow.On(e);
      // The server is set between the patch check and the character list. Its port 7501 differs
      // from the play data's 7600, so the result shows which of the two was used.
      if (e == E::PatchAccepted) flow.SetServer("127.0.0.1", 7501);
    }
    // Must come before the events, since the PlayData event carries no values itself and the flow
    // has to hold them already.
    if (row.playData) flow.SetPlayData(play);
    for (E e : row.events) flow.On(e);
    const HandOffData d = flow.TakeHandOff();
    EXPECT_EQ(d.playReady, row.want.playReady);
    EXPECT_EQ(d.userName, row.want.userName);
    EXPECT_EQ(d.password, row.want.password);
    EXPECT_EQ(d.characterId, row.want.characterId);
    EXPECT_EQ(d.serverAddress, row.want.serverAddress);
    EXPECT_EQ(d.serverPort, row.want.serverPort);
    EXPECT_EQ(d.c1, row.want.c1);
    EXPECT_EQ(d.c2, row.want.c2);
    // Taken once: the flow keeps nothing of the login.
    EXPECT_TRUE(flow.Login().account.empty() && flow.Login().password.empty());
    // A second take must yield empty strings and playReady 0, so the account and password cannot
    // be handed over twice.
    const HandOffData again = flow.TakeHandOff();
    EXPECT_TRUE(again.userName.empty() && again.password.empty() && again.serverAddress.empty());
    EXPECT_EQ(again.playReady, 0);
  }
}

// The play data of a login that found a character still in the game, when kept.
TEST(LoginFlowTest, KeptPlayDataAtTheLoginIsTheHandOff) {
  // This ending skips the character choice: the flow goes from LoggingIn straight to EndOk, with
  // no second OK and no PlayChecked.
  LoginFlow flow;
  flow.SetLogin("tester", "pw");
  for (E e : PathTo(S::LoggingIn)) flow.On(e);
  flow.SetServer("10.0.0.1", 7501);
  flow.On(E::PatchAccepted);
  flow.SetPlayData({77, 0x0A000001, 7000, 1, 2});
  flow.On(E::LoggedInElsewhere);
  // The login request is still running at this point, so keeping the character has to close it as
  // well as end the window.
  EXPECT_EQ(flow.On(E::KeepPlaying), (LoginFlow::Step{R::Close, A::EndOk}));
  const HandOffData d = flow.TakeHandOff();
  EXPECT_EQ(d.playReady, 1);
  EXPECT_EQ(d.characterId, "77");
  EXPECT_EQ(d.serverAddress, "167772161");
  EXPECT_EQ(d.serverPort, "7000");
}

}  // namespace
