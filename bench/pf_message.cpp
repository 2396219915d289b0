// The main loop's per-pass cost: PeekMessageA on an empty queue (it runs
// thousands of times a second while the game is active), and one posted
// message taken and dispatched.
#include <benchmark/benchmark.h>

#include "platform/win_user.h"

static LRESULT quiet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

static HWND bench_window() {
  static HWND window = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = quiet_proc;
    wc.lpszClassName = "PeekBench";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "PeekBench", "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

static void BM_PeekEmptyQueue(benchmark::State& state) {
  bench_window();
  MSG msg;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
}
BENCHMARK(BM_PeekEmptyQueue);

static void BM_PostPeekDispatch(benchmark::State& state) {
  HWND window = bench_window();
  MSG msg;
  for (auto _ : state) {
    PostMessageA(window, WM_USER, 0, 0);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessageA(&msg);
  }
}
BENCHMARK(BM_PostPeekDispatch);

BENCHMARK_MAIN();
