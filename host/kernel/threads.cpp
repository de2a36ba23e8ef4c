// Threads of CreateThread over pthreads, events, and the waits on both.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/clock.h"
#include "core/faults.h"
#include "kernel/objects.h"

namespace {

std::atomic<DWORD> g_next_thread_id{0x100};

// An object WaitForSingleObject can wait on: signalled() is read and consume() called under the
// mutex; whoever makes it signalled notifies `changed`.
struct Waitable : KernelObject {
  std::mutex mutex;
  std::condition_variable changed;
  virtual bool signalled() const = 0;
  virtual void consume() {}  // a satisfied wait's effect on the object (auto-reset events)
};

// A thread stays joinable while a handle may wait on it. `done` is set as the thread leaves, but
// the thread still runs its library cleanups after that (pthread key destructors, the list of
// thread-local destructors): the first wait that sees it done joins it, so that every wait
// returns only once the thread is wholly gone; a thread nobody waited on is detached when its
// last handle goes (or by the thread itself, if it outlives its handles).
struct Thread : Waitable {
  bool done = false;
  DWORD exit_code = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  pthread_t id{};
  bool joinable = false;
  ~Thread() override {
    if (joinable) pthread_detach(id);
  }
  bool signalled() const override { return done; }
  void consume() override {
    if (!joinable) return;
    pthread_join(id, nullptr);  // brief: the thread is past its routine and its thread-locals
    joinable = false;
  }
};

struct Event : Waitable {
  bool manual_reset = false;
  bool state = false;
  bool signalled() const override { return state; }
  void consume() override {
    if (!manual_reset) state = false;  // an auto-reset event lets one waiter through
  }
};

thread_local Thread* t_current = nullptr;

// Marks the thread ended however it leaves: a return from its routine or ExitThread (whose
// pthread_exit unwinds the stack and then ends the thread the same way). It is the thread's first
// thread-local, so it is destroyed after every other one: the handle is signalled only once the
// thread's own state (its text converters, say) is gone, and a waiter that then counts memory
// finds none of it still held. Then the clock stops waiting for the thread.
struct EndMark {
  std::shared_ptr<Thread> thread;
  ~EndMark() {
    if (!thread) return;
    {
      std::lock_guard<std::mutex> lock(thread->mutex);
      thread->done = true;
      thread->changed.notify_all();
    }
    HostClockThreadIdle();
  }
};
thread_local EndMark t_end_mark;

void* Run(void* argument) {
  std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(argument));
  delete static_cast<std::shared_ptr<Thread>*>(argument);
  t_end_mark.thread = self;
  t_current = self.get();
  HostClockThreadRuns();
  DWORD code = self->start(self->parameter);
  self->exit_code = code;
  return nullptr;
}

bool OnWindowThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD, LPDWORD thread_id) {
  int64_t injected = 0;
  if (HostShouldFail("CreateThread", &injected)) {
    SetLastError(static_cast<DWORD>(injected));
    return nullptr;
  }
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>();
  thread->start = start;
  thread->parameter = parameter;
  auto* handoff = new std::shared_ptr<Thread>(thread);
  pthread_t id;
  HostClockThreadStarting();  // the clock waits for its first block from now on
  if (pthread_create(&id, nullptr, Run, handoff) != 0) {
    HostClockThreadNotStarted();
    delete handoff;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->id = id;
    thread->joinable = true;
  }
  if (thread_id) *thread_id = g_next_thread_id.fetch_add(1);
  return KernelInsert(std::move(thread));
}

void WINAPI ExitThread(DWORD exit_code) {
  if (t_current) t_current->exit_code = exit_code;
  pthread_exit(nullptr);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = KernelGet<Waitable>(handle);
  if (!object) return WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // While the window thread waits, threads sleeping on the virtual clock would never wake (only
  // the window thread moves it), so the wait moves the clock on to them.
  bool run_sleepers = HostClockIsVirtual() && OnWindowThread();
  std::unique_lock<std::mutex> lock(object->mutex);
  auto satisfied = [&] {
    if (!object->signalled()) return false;
    object->consume();
    return true;
  };
  for (;;) {
    if (satisfied()) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (!OnWindowThread()) {
      // Blocked outside the clock: an advance must not wait for this thread meanwhile.
      lock.unlock();
      HostClockThreadIdle();
      lock.lock();
      if (satisfied()) return WAIT_OBJECT_0;
    }
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(run_sleepers ? 1 : 50);
    if (milliseconds != INFINITE && slice > deadline) slice = deadline;
    object->changed.wait_until(lock, slice);
    if (satisfied()) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
      return WAIT_TIMEOUT;
    if (run_sleepers) {
      lock.unlock();
      HostClockRunToNextSleeper();
      lock.lock();
    }
  }
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state,
                           LPCSTR name) {
  if (name != nullptr) {  // named events are shared between processes: there is no other here
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto event = std::make_shared<Event>();
  event->manual_reset = manual_reset != FALSE;
  event->state = initial_state != FALSE;
  return KernelInsert(std::move(event));
}

namespace {

BOOL SetEventState(HANDLE handle, bool state) {
  auto event = KernelGet<Event>(handle);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->state = state;
  if (state) event->changed.notify_all();
  return TRUE;
}

}  // namespace

BOOL WINAPI SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return SetEventState(event, false); }
