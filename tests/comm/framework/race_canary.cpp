// A program with one data race of its own: two threads write one counter
// without a lock. Under ThreadSanitizer it must be reported, so that the
// threaded parts' test run shows the sanitizer is at work.
#include <cstdio>
#include <thread>

namespace {
int g_Counter = 0;
}

int main() {
  std::thread other([] { ++g_Counter; });
  ++g_Counter;
  other.join();
  std::printf("counter %d\n", g_Counter);
  return 0;
}
