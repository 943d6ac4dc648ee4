// The program that the program-start tests start: records in the folder it
// is given the arguments it received (one per line), its priority and the
// values of the variables SPAWN_CHILD_A and SPAWN_CHILD_B ("-" for one it
// lacks), then, when asked to, waits for the test's "release" file before it
// writes "done" and ends; "exit7" ends with the exit code 7.
//   spawn_child FOLDER gate|nogate|exit7 [ARG...]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr auto kGateLimit = std::chrono::seconds(30);
constexpr auto kGateStep = std::chrono::milliseconds(5);

const char* Priority() {
#ifdef _WIN32
  return ::GetPriorityClass(::GetCurrentProcess()) == HIGH_PRIORITY_CLASS ? "high" : "normal";
#else
  return "normal";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[1];
  {
    std::ofstream args(folder / "args", std::ios::binary);
    for (int i = 3; i < argc; ++i) args << argv[i] << '\n';
  }
  std::ofstream(folder / "priority") << Priority();
  {
    std::ofstream env(folder / "env", std::ios::binary);
    for (const char* name : {"SPAWN_CHILD_A", "SPAWN_CHILD_B"}) {
      const char* value = std::getenv(name);
      env << (value != nullptr ? value : "-") << '\n';
    }
  }
  std::ofstream(folder / "started") << "1";
  if (std::string(argv[2]) == "gate") {
    const auto deadline = std::chrono::steady_clock::now() + kGateLimit;
    while (!std::filesystem::exists(folder / "release")) {
      if (std::chrono::steady_clock::now() >= deadline) return 3;
      std::this_thread::sleep_for(kGateStep);
    }
  }
  std::ofstream(folder / "done") << "1";
  return std::string(argv[2]) == "exit7" ? 7 : 0;
}
