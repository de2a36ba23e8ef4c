// FindWindowA across processes: a second process finds the first one's window by class, and a
// process that was killed leaves nothing that blocks the next start.
#include <gtest/gtest.h>
#include <host/win32.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// Starts a process that opens a window of class name and waits to be killed; returns its pid
// once the window exists.
pid_t StartFirstInstance(const char* name) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(WS_EX_TOPMOST, name, name, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
    char ok = w ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1 || !ok) pid = -1;
  close(ready[0]);
  return pid;
}

TEST(InstanceTest, SecondProcessFindsTheFirstAndAKilledOneLeavesNoLock) {
  HostWindowsReset();
  const char* name = "KovaInstanceTest";
  EXPECT_EQ(FindWindowA(name, nullptr), nullptr);
  pid_t first = StartFirstInstance(name);
  ASSERT_GT(first, 0);
  EXPECT_NE(FindWindowA(name, nullptr), nullptr);
  EXPECT_EQ(FindWindowA("SomeOtherClass", nullptr), nullptr);
  // Killed, it never closes its lock itself: the stale file must not count.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  EXPECT_EQ(FindWindowA(name, nullptr), nullptr);

  // This process starts as the first instance now, and another one sees it.
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND mine =
      CreateWindowExA(0, name, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  pid_t probe = fork();
  if (probe == 0) {
    HostWindowsReset();  // the child keeps no window of its own
    _exit(FindWindowA(name, nullptr) != nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(probe, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  DestroyWindow(mine);
  HostWindowsReset();
}

}  // namespace
