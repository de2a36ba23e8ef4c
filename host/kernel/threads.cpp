// Threads of CreateThread over pthreads, and the waits on them.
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

struct Thread : KernelObject {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  DWORD exit_code = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
};

thread_local Thread* t_current = nullptr;

// Marks the thread ended however it leaves: a return from its routine or ExitThread, whose
// pthread_exit unwinds the stack through this destructor.
struct EndMark {
  Thread* thread;
  ~EndMark() {
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->done = true;
    thread->ended.notify_all();
  }
};

void* Run(void* argument) {
  std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(argument));
  delete static_cast<std::shared_ptr<Thread>*>(argument);
  t_current = self.get();
  EndMark mark{self.get()};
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
  if (pthread_create(&id, nullptr, Run, handoff) != 0) {
    delete handoff;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_detach(id);
  if (thread_id) *thread_id = g_next_thread_id.fetch_add(1);
  return KernelInsert(std::move(thread));
}

void WINAPI ExitThread(DWORD exit_code) {
  if (t_current) t_current->exit_code = exit_code;
  pthread_exit(nullptr);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto thread = KernelGet<Thread>(handle);
  if (!thread) return WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // While the window thread waits, threads sleeping on the virtual clock would never wake (only
  // the window thread moves it), so the wait moves the clock on to them.
  bool run_sleepers = HostClockIsVirtual() && OnWindowThread();
  std::unique_lock<std::mutex> lock(thread->mutex);
  for (;;) {
    if (thread->done) return WAIT_OBJECT_0;
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(run_sleepers ? 1 : 50);
    if (milliseconds != INFINITE && slice > deadline) slice = deadline;
    thread->ended.wait_until(lock, slice);
    if (thread->done) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
      return WAIT_TIMEOUT;
    if (run_sleepers) {
      lock.unlock();
      HostClockRunToNextSleeper();
      lock.lock();
    }
  }
}
