// SPDX-License-Identifier: MIT
#pragma once
// The window thread's loop while modal windows run: calls queued by other threads,
// commands the windows posted to themselves, their timers, and, for a window the script
// drives, its next verb whenever it is not waiting.
//   pump.PushFrame(frame);  pump.Call([&] { dlg.OnInitDialog(); });  pump.Run(frame);  pump.PopFrame();

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/Dialog.h"
#include "ui/PropertySheet.h"
#include "frontends/headless/Peer.h"

namespace headless {

// A modal window being run: a dialog or a property sheet.
struct Frame {
  ui::Dialog* dlg = nullptr;          // the dialog, or the sheet's active page
  ui::PropertySheet* sheet = nullptr;
  bool driven = false;
  bool ended = false;                 // a sheet's; a dialog keeps its own
  int result = ui::IDCANCEL;
  int baseDepth = 0;                  // handler depth when the window's own loop runs
  std::string caption;                // a dialog's caption as it opened
  Clock::time_point waitUntil{};      // a running `wait` or `wait-enabled`
  bool waiting = false;
  int waitEnabledId = 0;              // 0: plain wait
  bool closeSent = false;             // the script ran out and the window was asked to close
  Clock::time_point closeSentAt{};
};

bool FrameEnded(const Frame& f);
// The event of the window a frame runs, as its end writes it, without the result and
// without the closing brace.
std::string FrameEvent(const Frame& f);

// What the script gives a running window.
class FrameInput {
 public:
  // The next verb for a driven window; false when it did nothing.
  virtual bool TakeVerb(Frame& f) = 0;
  // A result word for a window that is not driven; false when none was left and the
  // window was cancelled.
  virtual bool ApplyResultWord(Frame& f) = 0;

 protected:
  ~FrameInput() = default;
};

class ModalPump {
 public:
  // The thread that makes the pump is the window thread.
  explicit ModalPump(FrameInput& input) : m_input(input), m_windowThread(std::this_thread::get_id()) {}

  bool IsWindowThread() const { return std::this_thread::get_id() == m_windowThread; }

  // Calls into the window's logic: the depth tells a wait's pump from a window's own loop.
  template <class F>
  void Call(F&& f) {
    ++m_depth;
    f();
    --m_depth;
  }
  // True while the window's logic is pumping (a wait), not the window's own loop: then
  // keys are not turned into commands, as a plain dispatch loop does.
  bool InWait(const Frame& f) const { return m_depth > f.baseDepth; }

  void AddPeer(std::shared_ptr<Peer> peer) { m_peers.push_back(std::move(peer)); }
  void RemovePeer(const Peer* peer);
  const std::vector<std::shared_ptr<Peer>>& Peers() const { return m_peers; }

  // A frame is on the stack from before its window opens until after it ended.
  void PushFrame(Frame& f);
  void PopFrame() { m_frames.pop_back(); }
  // Runs the top frame's window until it ends.
  void Run(Frame& f);

  // Work the windows posted, and calls queued for this thread, until none is left.
  void DrainImmediate();
  // One non-blocking pass: queued calls, posted commands, due timers, then one verb
  // (none when takeVerb is false).
  bool PumpOnce(bool takeVerb = true);

  void Post(Peer& p, bool close, int id, int notification);
  bool NothingPosted();
  bool HasTimers() const;
  // Runs fn on the window thread and waits for it; its exception is rethrown here.
  void RunOnWindowThread(const std::function<void()>& fn);

 private:
  struct Posted {
    std::weak_ptr<Peer> peer;
    bool close = false;
    int id = 0, notification = 0;
  };
  // A function another thread asked the window thread to run; the caller waits on done.
  struct QueuedCall {
    std::function<void()> fn;
    bool done = false;
    std::exception_ptr error;
  };

  bool RunQueuedFunctions();
  bool RunPosted();
  bool RunTimers();
  void Idle();

  FrameInput& m_input;
  std::thread::id m_windowThread;
  std::vector<std::shared_ptr<Peer>> m_peers;
  std::vector<Frame*> m_frames;
  int m_depth = 0;
  std::mutex m_queueMutex;
  std::condition_variable m_queueCv;
  std::deque<Posted> m_posted;
  std::deque<QueuedCall*> m_calls;
};

}  // namespace headless
