// API calls from several threads at once on shared devices: no deadlock
// (the run is bounded), no data race (run it under ThreadSanitizer with the
// linux-tsan preset), and every fetched block is one that some thread stored
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "params/device_file.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "tests/support/store_fixture.h"

using namespace storetest;

namespace {

constexpr int kDevices = 3;
constexpr int kRounds = 150;

// A block whose fields all say who stored it (the fields the device file
// carries, so that a block rebuilt from the file says the same).
std::vector<std::uint8_t> Pattern(std::uint8_t tag) {
  std::vector<std::uint8_t> b(kBase, 0);
  PutI32(b, kTimeOut, tag * 1001);
  b[kCredits] = tag;
  b[kPduSize] = tag;
  std::snprintf(reinterpret_cast<char*>(&b[kName]), 64, "n%u", tag);
  PutI32(b, kFlags, tag * 7);
  return b;
}

bool Whole(const std::vector<std::uint8_t>& b) {
  const std::int32_t t = I32(b, kTimeOut);
  if (t % 1001 != 0) return false;
  const auto tag = static_cast<std::uint8_t>(t / 1001);
  return Pattern(tag) == b;
}

class StoreConcurrency : public StoreTest {};

}  // namespace

TEST_F(StoreConcurrency, ApiCallsFromManyThreads) {
  UseCfgDir();
  std::atomic<int> torn{0};
  std::atomic<int> failures{0};
  RecordingStack stack;
  std::vector<std::thread> threads;

  // Setters, with and without the in-memory bit.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const auto tag = static_cast<std::uint8_t>(1 + t * 50 + i % 50);
        const std::vector<std::uint8_t> b = Pattern(tag);
        const std::int32_t type = (i % 3 == 0) ? (4 | 0x20) : 4;
        if (TRL_SetParas(i % kDevices, type, b.data(), kBase) != 0) ++failures;
      }
    });
  // Fetchers: a fetch returns a block some setter stored whole, or defaults.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::vector<std::uint8_t> b(kBase);
        if (TRL_GetParas(i % kDevices, 4, b.data(), kBase) != 0) ++failures;
        const bool isDefault = I32(b, kTimeOut) == kDefaultTimeOut;
        if (!isDefault && !Whole(b)) ++torn;
        TRL_GetDevType(i % kDevices);
      }
    });
  // Device types, files, path and mode.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      TRL_SetDevType(i % kDevices, i % 2 ? 4 : 36);
      if (WriteDevice(i % kDevices) != 0) ++failures;
      ReadDevice((i + 1) % kDevices);
      Tarlin_Xml_SetFileMode((i + 2) % kDevices, i % 2 == 0);
      TRL_SetParaPath(CfgDir().string().c_str());
    }
  });
  // An open stack comes and goes on device 0.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      {
        base::DeviceLockGuard lock(0);
        base::SetDeviceStack(0, i % 2 ? &stack : nullptr);
      }
      std::this_thread::yield();
    }
    base::DeviceLockGuard lock(0);
    base::SetDeviceStack(0, nullptr);
  });
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  for (const auto& list : stack.Lists()) EXPECT_EQ(list.size(), 92u + 404u);
}
