// SPDX-License-Identifier: MIT
#include "frontends/headless/ModalPump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "frontends/headless/Transcript.h"

namespace headless {

// A sheet ends by its own flag; its dlg is just the active page, whose end request does not close
// the sheet.
bool FrameEnded(const Frame& f) {
  if (f.sheet) return f.ended;
  return f.dlg->EndRequested();
}

// The object is left open, without its closing brace, so that the caller can append the result.
std::string FrameEvent(const Frame& f) {
  if (f.sheet) {
    std::string pages;
    for (int i = 0; i < f.sheet->GetPageCount(); ++i) pages += (i ? "," : "") + Quote(f.sheet->GetPage(i)->Title());
    return "{\"event\":\"sheet\",\"caption\":" + Quote(f.sheet->Caption()) + ",\"pages\":[" + pages + "]";
  }
  return "{\"event\":\"dialog\",\"template\":" + std::to_string(f.dlg ? f.dlg->TemplateId() : 0) +
         ",\"caption\":" + Quote(f.caption);
}

void ModalPump::RemovePeer(const Peer* peer) {
  m_peers.erase(std::remove_if(m_peers.begin(), m_peers.end(),
                               [peer](const std::shared_ptr<Peer>& p) { return p.get() == peer; }),
                m_peers.end());
}

// Only the address is kept: the frame must stay alive and in place until PopFrame.
void ModalPump::PushFrame(Frame& f) {
  f.baseDepth = m_depth;
  m_frames.push_back(&f);
}

void ModalPump::Run(Frame& f) {
  // Work the window posted to itself while it opened comes before any input.
  DrainImmediate();
  if (FrameEnded(f)) return;
  if (f.driven) {
    while (!FrameEnded(f)) {
      if (!PumpOnce()) Idle();
    }
    return;
  }
  // One result word; a window that refuses it runs on and is asked again later.
  Clock::time_point askAt = Clock::now();
  // A refused word is followed by another try a second later if timers run, since they may still
  // end the window. Without timers, the script's next word is tried on the next turn, while a
  // refused default ends the process with code 3 instead of looping forever.
  while (!FrameEnded(f)) {
    if (Clock::now() >= askAt) {
      const bool fromScript = m_input.ApplyResultWord(f);
      DrainImmediate();
      if (FrameEnded(f)) break;
      if (HasTimers()) {
        askAt = Clock::now() + std::chrono::milliseconds(1000);
      } else if (!fromScript) {
        // Refused the default and nothing runs that could still end it.
        std::fprintf(stderr, "headless: window %d did not close when it was cancelled\n", f.dlg ? f.dlg->TemplateId() : 0);
        std::_Exit(3);
      }
    }
    if (!PumpOnce()) Idle();
  }
}

void ModalPump::Post(Peer& p, bool close, int id, int notification) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The weak reference lets a window close with work still queued; RunPosted then drops the
    // item.
    m_posted.push_back({p.weak_from_this(), close, id, notification});
  }
  m_queueCv.notify_all();
}

bool ModalPump::NothingPosted() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_posted.empty();
}

bool ModalPump::HasTimers() const {
  for (const auto& p : m_peers)
    if (!p->m_timers.empty()) return true;
  return false;
}

// Runs what is queued for the window thread right now (no timers, no input).
bool ModalPump::RunQueuedFunctions() {
  std::deque<QueuedCall*> work;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Swapping under the lock lets the functions run unlocked, so they can queue more work without
    // a deadlock.
    work.swap(m_calls);
  }
  for (QueuedCall* call : work) {
    std::exception_ptr error;
    Call([&] {
      try {
        call->fn();
      } catch (...) {
        error = std::current_exception();  // rethrown on the caller's thread
      }
    });
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      call->error = error;
      // The call lives on the waiting thread's stack and may vanish once done is seen, so nothing
      // touches it after this lock is released.
      call->done = true;
    }
    m_queueCv.notify_all();
  }
  return !work.empty();
}

bool ModalPump::RunPosted() {
  // Only what was posted before this pass: a handler that posts again waits for the next.
  std::deque<Posted> batch;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    batch.swap(m_posted);
  }
  bool did = false;
  while (!batch.empty()) {
    Posted item = batch.front();
    batch.pop_front();
    auto peer = item.peer.lock();
    ui::Dialog* dlg = peer ? peer->Model() : nullptr;
    if (!dlg) continue;
    did = true;
    if (item.close) {
      Call([&] { dlg->HandleClose(); });
    } else {
      Call([&] { dlg->HandleCommand(item.id, item.notification); });
    }
  }
  return did;
}

bool ModalPump::RunTimers() {
  const auto now = Clock::now();
  // Due timers are collected first, because a handler may add or remove peers and timers while the
  // loops would still be walking them.
  std::vector<std::pair<std::weak_ptr<Peer>, unsigned>> due;
  for (auto& p : m_peers)
    for (auto& [id, t] : p->m_timers)
      if (t.due <= now) {
        // Counted from now, so a late timer fires once: with interval 100, due at 0 and served at
        // 350, it is next due at 450.
        t.due = now + std::chrono::milliseconds(t.interval);
        due.emplace_back(p, id);
      }
  for (const auto& item : due) {
    const unsigned id = item.second;
    auto peer = item.first.lock();
    if (!peer || !peer->Model() || !peer->m_timers.count(id)) continue;  // killed meanwhile
    ui::Dialog* dlg = peer->Model();
    Call([&] { dlg->HandleTimer(id); });
  }
  return !due.empty();
}

void ModalPump::DrainImmediate() {
  // The limit stops handlers that keep posting from holding the caller here; what remains is left
  // for later passes.
  for (int guard = 0; guard < 1000; ++guard) {
    bool did = RunQueuedFunctions();
    did = RunPosted() || did;
    if (!did) break;
  }
}

// Takes at most one verb per pass, for the top frame only, after queued work and timers have run.
// False means nothing was done and the caller may idle.
bool ModalPump::PumpOnce(bool takeVerb) {
  bool did = RunQueuedFunctions();
  did = RunPosted() || did;
  did = RunTimers() || did;
  if (m_frames.empty() || !takeVerb) return did;
  Frame& f = *m_frames.back();
  if (!f.driven || FrameEnded(f)) return did;
  if (f.waiting) {
    // A wait ends when its control becomes enabled or its time runs out, whichever is first.
    const bool enabled = f.waitEnabledId && f.dlg && f.dlg->IsItemEnabled(f.waitEnabledId);
    if (!enabled && Clock::now() < f.waitUntil) return did;
    f.waiting = false;
  }
  return m_input.TakeVerb(f) || did;
}

void ModalPump::Idle() {
  // Sleeps 5 ms at most, or less if a timer or plain wait is due sooner; a wait for a control
  // relies on this short limit to be checked again.
  auto until = Clock::now() + std::chrono::milliseconds(5);
  for (const auto& p : m_peers)
    for (const auto& [id, t] : p->m_timers) until = std::min(until, t.due);
  if (!m_frames.empty() && m_frames.back()->waiting && !m_frames.back()->waitEnabledId)
    until = std::min(until, m_frames.back()->waitUntil);
  std::unique_lock<std::mutex> lock(m_queueMutex);
  m_queueCv.wait_until(lock, until, [&] { return !m_calls.empty() || !m_posted.empty(); });
}

void ModalPump::RunOnWindowThread(const std::function<void()>& fn) {
  // Queuing from the window thread itself would wait forever for a pass that only this thread can
  // make.
  if (IsWindowThread()) {
    fn();
    return;
  }
  QueuedCall call;
  call.fn = fn;
  std::unique_lock<std::mutex> lock(m_queueMutex);
  m_calls.push_back(&call);
  m_queueCv.notify_all();
  m_queueCv.wait(lock, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace headless
