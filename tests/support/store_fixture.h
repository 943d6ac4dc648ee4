// Fixtures of the parameter store tests: a started store in a fresh folder
// per test (module folder, parameter folder, known-folder root), the test
// rows that stand in for real parameter types, and a stack stand-in that
// records the layer parameter lists it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/layer_paras_sink.h"
#include "params/para_types.h"
#include "tests/support/scratch_root.h"

namespace storetest {

// Layout of the test rows' three-size block (1328 / 688 / 176 bytes).
inline constexpr std::int32_t kBlockSize = 1328;
inline constexpr std::int32_t kWithProjected = 688;
inline constexpr std::int32_t kBase = 176;
inline constexpr std::size_t kTimeOut = 0;    // i32, default 30000, key lTimeOut
inline constexpr std::size_t kCredits = 4;    // u8, key bCredits
inline constexpr std::size_t kPduSize = 6;    // u16, key wMaxPDUSize
inline constexpr std::size_t kName = 72;      // 64-byte text, key USBName
inline constexpr std::size_t kFlags = 136;    // u32, key Flags
inline constexpr std::size_t kProjected = 176;
inline constexpr std::size_t kRouting = 688;
inline constexpr std::int32_t kDefaultTimeOut = 30000;
// The one-size test row: 128 bytes, key Value (i32 at 0, default 7).
inline constexpr std::int32_t kSmallSize = 128;

// Puts the test rows in place of types 4 (three-size, updates its section
// in place, sends 0x20002 + 0x50001 records), 15 (one size, rewrites its
// section) and 21 (any length up to 2048) for the life of the object.
class TestRows {
 public:
  TestRows();
  ~TestRows();
  TestRows(const TestRows&) = delete;
  TestRows& operator=(const TestRows&) = delete;

 private:
  const params::ParaType* m_Old[3];
};

// The stack stand-in: records every list and answers with a set result.
class RecordingStack : public LayerParasSink {
 public:
  trl::Result SetParas(const void* list, std::int32_t length) override;
  std::vector<std::vector<std::uint8_t>> Lists() const;
  void SetResult(trl::Result r);

 private:
  mutable std::mutex m_Lock;
  std::vector<std::vector<std::uint8_t>> m_Lists;
  trl::Result m_Result = 0;
};

// A started store in a fresh folder, with the test rows in place.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Root() const { return m_Root; }
  std::filesystem::path ModuleDir() const { return m_Root / "module"; }
  std::filesystem::path CfgDir() const { return m_Root / "cfg"; }
  // Makes CfgDir the parameter path (not created).
  void UseCfgDir();
  std::filesystem::path DeviceFile(int devNr) const;

  static std::vector<std::uint8_t> Block(std::int32_t size = kBlockSize);
  static std::vector<std::uint8_t> Get(int devNr, int type, std::int32_t len = kBlockSize);

  // Starts the store with the module file in ModuleDir; SetUp does this once.
  void StartStore();

 private:
  std::unique_ptr<testkit::ScratchRoot> m_Scratch;
  std::filesystem::path m_Root;
  TestRows* m_Rows = nullptr;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Moves a file's modification time forward, so a reload sees it changed even
// where the clock is coarse.
void TouchLater(const std::filesystem::path& path, int seconds = 5);

std::int32_t I32(const std::vector<std::uint8_t>& b, std::size_t off);
void PutI32(std::vector<std::uint8_t>& b, std::size_t off, std::int32_t v);

}  // namespace storetest
