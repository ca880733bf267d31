// SPDX-License-Identifier: MIT
#pragma once
// One launcher per installation: an flock on "Velmora.lock" at the installation root,
// held for the launcher's life. The holder also answers on "Velmora.sock" beside it, so a
// second launcher can ask it to come to the front where no window search sees it.
//   if (platform::TakeInstallationLock(root + "Velmora.lock") == LockState::HeldElsewhere)
//     platform::AskLockHolderToShow(root + "Velmora.sock");
//
// The descriptor is closed on exec: once the launcher has turned into the game client,
// no launcher runs, and a new one may start (and ask the client to quit, as at any
// start). Only the launcher's own restart (StartProcess with passLock) inherits the lock,
// so no other launcher can slip in between the two.

#include <functional>
#include <string>

namespace platform {

enum class LockState { Taken, HeldElsewhere, Failed };

// Takes the lock, or adopts the one the launcher that started this one handed down.
// Failed: the file could not be opened or locked for another reason (error says why).
LockState TakeInstallationLock(const std::string& lockPath, std::string& error);
bool InstallationLockHeld();
// Gives the lock up at once (before starting a program that starts a launcher again).
void ReleaseInstallationLock();
// The descriptor a restarted launcher inherits; -1 when none is held.
int InstallationLockDescriptor();

// Serves "show" requests on socketPath while the lock is held; onShow runs on the
// serving thread. False (with error) when the socket cannot be set up.
bool ServeShowRequests(const std::string& socketPath, std::function<void()> onShow, std::string& error);
void StopServingShowRequests();

// Asks the lock holder to bring its windows to the front; true when it said it did.
// Waits at most timeoutMs for the answer.
bool AskLockHolderToShow(const std::string& socketPath, int timeoutMs = 2000);

}  // namespace platform
