// Named mutexes and the second start, with two real processes: this test
// program starts itself again as the "running instance".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <string>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pf_instance.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

namespace {

const char* kChildEnv = "PK_INSTANCE_TEST_CHILD";
const char* kClass = "PkInstanceTestClass";

// Every test gets a runtime folder of its own (tests run in parallel),
// removed when the test program ends.
std::string private_runtime_dir(const char* name) {
  static std::vector<std::string> made;
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      for (auto& dir : made) std::filesystem::remove_all(dir, ec);
    }
  } cleanup;
  char pattern[] = "/tmp/pk-instance-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  if (!dir) return "/nonexistent";
  made.push_back(dir);
  std::string path = std::string(dir) + "/" + name;
  mkdir(path.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  return path;
}

TEST(MutexTest, SecondHolderSeesAlreadyExistsAndTheNameFreesOnClose) {
  private_runtime_dir("mutex");
  HANDLE first = CreateMutexA(nullptr, TRUE, "Some Class/Name");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, TRUE, "some class/name");  // names ignore case
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);
  CloseHandle(first);
  HANDLE third = CreateMutexA(nullptr, TRUE, "Some Class/Name");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(third);
}

TEST(MutexTest, FailureIsNotTakenForAnotherInstance) {
  std::string dir = private_runtime_dir("broken");
  // A folder where the lock file should be: the lock cannot be made.
  mkdir((dir + "/pk-instance").c_str(), 0700);
  mkdir((dir + "/pk-instance/" + pf_instance_file_name("Blocked", ".lock")).c_str(), 0700);
  HANDLE m = CreateMutexA(nullptr, TRUE, "Blocked");
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(MutexTest, UnnamedMutexWaitsAndTimesOut) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 100), WAIT_OBJECT_0);
  DWORD other = WAIT_FAILED;
  std::thread t([&] { other = WaitForSingleObject(m, 20); });
  t.join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread u([&] { other = WaitForSingleObject(m, 20); if (other == WAIT_OBJECT_0) ReleaseMutex(m); });
  u.join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  CloseHandle(m);
}

LRESULT child_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wparam, lparam);
}

// The running instance: holds the mutex, has a hidden window of the class,
// pumps messages until it is closed. Only runs when started by the tests
// below; started with "exit" it ends at the close request without letting
// go of anything, as a program whose main() returns early.
TEST(InstanceChild, Run) {
  if (!std::getenv(kChildEnv)) GTEST_SKIP() << "started only as the other process";
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kClass);
  if (!mutex || GetLastError() != ERROR_SUCCESS) std::_Exit(3);
  WNDCLASSA wc{};
  wc.lpfnWndProc = child_proc;
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, kClass, "child", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
  if (!w) std::_Exit(4);
  ShowWindow(w, SW_MINIMIZE);
  MSG msg;
  for (int i = 0; i < 2000; ++i) {  // at most 20 s
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        CloseHandle(mutex);
        std::_Exit(int(msg.wParam));
      }
      if (msg.message == WM_CLOSE && std::string(std::getenv(kChildEnv)) == "exit") std::exit(0);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
  std::_Exit(5);
}

// The other instance, started as a process of its own; its window once a
// second start can find it.
pid_t start_instance(const char* mode, HWND* window) {
  pid_t child = fork();
  if (child == 0) {
    setenv(kChildEnv, mode, 1);
    execl("/proc/self/exe", "pf_instance_child", "--gtest_filter=InstanceChild.Run", (char*)nullptr);
    std::_Exit(6);
  }
  *window = nullptr;
  for (int i = 0; i < 1000 && child > 0 && !*window; ++i) {
    *window = FindWindowA(kClass, nullptr);
    if (!*window) Sleep(10);
  }
  return child;
}

// What the runtime folder holds.
std::vector<std::string> runtime_files(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/pk-instance", ec))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(InstanceTest, SecondStartFindsRaisesAndClosesTheRunningInstance) {
  std::string dir = private_runtime_dir("two");
  HWND other = nullptr;
  pid_t child = start_instance("1", &other);
  ASSERT_GE(child, 0);
  ASSERT_NE(other, nullptr) << "the other instance's window is found";

  HANDLE mutex = CreateMutexA(nullptr, TRUE, kClass);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  if (mutex) CloseHandle(mutex);

  EXPECT_TRUE(IsWindow(other));
  EXPECT_TRUE(IsIconic(other));
  EXPECT_EQ(GetLastActivePopup(other), other);
  EXPECT_TRUE(BringWindowToTop(other));
  EXPECT_FALSE(PostMessageA(other, WM_USER, 0, 0)) << "only close, restore and minimise are sent";
  EXPECT_TRUE(PostMessageA(other, WM_SYSCOMMAND, SC_RESTORE, 0));
  bool restored = false;
  for (int i = 0; i < 300 && !restored; ++i) {
    restored = !IsIconic(other);
    if (!restored) Sleep(10);
  }
  EXPECT_TRUE(restored);
  EXPECT_TRUE(PostMessageA(other, WM_CLOSE, 0, 0));

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(IsWindow(other));
  EXPECT_EQ(FindWindowA(kClass, nullptr), nullptr);
  EXPECT_EQ(runtime_files(dir), std::vector<std::string>{}) << "nothing left behind";
  HANDLE again = CreateMutexA(nullptr, TRUE, kClass);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name is free once the instance ended";
  CloseHandle(again);
  EXPECT_EQ(runtime_files(dir), std::vector<std::string>{});
}

// An instance that ends without closing its window and mutex leaves nothing
// behind; one that is killed leaves its socket and lock file, and the next
// instance takes them over.
TEST(InstanceTest, TheRuntimeFolderIsClearedAtExitAndTakenOverAfterAKill) {
  std::string dir = private_runtime_dir("ends");
  for (const char* mode : {"exit", "kill"}) {
    SCOPED_TRACE(mode);
    HWND other = nullptr;
    pid_t child = start_instance(mode, &other);
    ASSERT_GE(child, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(runtime_files(dir).size(), 2u);
    if (std::string(mode) == "exit") {
      EXPECT_TRUE(PostMessageA(other, WM_CLOSE, 0, 0));
    } else {
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (std::string(mode) == "exit") {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(runtime_files(dir), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(runtime_files(dir).size(), 2u) << "a killed process cleans nothing";
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kClass);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    WNDCLASSA wc{};
    wc.lpfnWndProc = child_proc;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND mine = CreateWindowExA(0, kClass, "mine", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    uint32_t answer = 0;
    EXPECT_EQ(pf_instance_request(kClass, PF_INSTANCE_PING, 0, 0, &answer), 1) << "the socket is served again";
    EXPECT_EQ(answer, 1u);
    DestroyWindow(mine);
    UnregisterClassA(kClass, nullptr);
    CloseHandle(mutex);
    EXPECT_EQ(runtime_files(dir), std::vector<std::string>{});
  }
}

}  // namespace
