// Test fixture of the records' persistence: a folder of the test's own (XML
// folder, PG/PC data folder and, on POSIX, the registry store), the page
// services with the English device ids, logical-device keys below the real
// LogDevices key (under wine) or the stand-in's, and record buffers of an
// exact capacity with a guard behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "properties/records/logdev_xml.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_tree.h"
#include "properties/records/registry_store.h"
#include "properties/records/set_init_data.h"
#include "tests/support/scratch_root.h"

namespace recordstest {

namespace fs = std::filesystem;

// The record's fields are packed and mostly misaligned: GoogleTest's
// comparisons bind references to their arguments, so tests compare copies.
template <typename T>
T Val(T value) {
  return value;
}
#define EXPECT_EQ_V(a, b) EXPECT_EQ(::recordstest::Val(a), ::recordstest::Val(b))
#define ASSERT_EQ_V(a, b) ASSERT_EQ(::recordstest::Val(a), ::recordstest::Val(b))

// The device ids of the English resource library (registry texts, offset 0
// of each type's block); types 6 and 7 have none ("?").
inline std::map<std::uint32_t, std::string> EnglishTexts() {
  return {{1000, "*SIEQZ01"}, {1050, "*SIEQZ02"}, {1100, "*SIEQZ03"}, {1150, "*SIEQZ04"},
          {1200, "*SIEQZ05"}, {1250, "?"},        {1300, "?"},        {1350, "*SIEQZ08"},
          {1400, "*SIEQZ09"}};
}

inline std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A caller's buffer of exactly `capacity` bytes (its own heap block, so that
// the sanitizers see any write past it) followed by a guard.
class Record {
 public:
  static constexpr std::size_t kGuard = 256;
  static constexpr std::uint8_t kGuardByte = 0xCC;

  explicit Record(std::uint32_t capacity, std::uint8_t fill = 0)
      : bytes_(capacity + kGuard, kGuardByte), capacity_(capacity) {
    std::memset(bytes_.data(), fill, capacity);
    if (capacity >= 4) std::memcpy(bytes_.data(), &capacity, 4);
  }
  // Out of line: the record is the whole union only where the capacity
  // allows, and the compiler must not judge its fields against the buffer.
  [[gnu::noinline]] wire::SetInitData* get() {
    return reinterpret_cast<wire::SetInitData*>(bytes_.data());
  }
  wire::SetInitData& operator*() { return *get(); }
  wire::SetInitData* operator->() { return get(); }
  std::uint32_t capacity() const { return capacity_; }
  std::vector<std::uint8_t> Bytes() const {
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + capacity_);
  }
  bool GuardIntact() const {
    for (std::size_t i = capacity_; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t capacity_;
};

inline std::string Field(const char* field) {
  return std::string(field, records::TextLength(field, wire::kTextChars));
}

class RecordsTest : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string id = std::to_string(platform::ProcessId()) + "-" + info->test_suite_name() + "-" + info->name();
    fs::create_directories(root_ / "xml");
    fs::create_directories(root_ / "oam" / "data" / "LogDevices");
    scratch_.PointKnownFolders();
    savedOam_ = platform::GetEnv(records::kOamDataVariable);
    platform::SetEnv(records::kOamDataVariable, (root_ / "oam").string());

    texts_ = EnglishTexts();
    records::PageServices s;
    s.xmlFolder = (root_ / "xml").string() + platform::PathSeparator();
    s.is64BitOs = 1;
    s.loadResString = [this](std::uint32_t textId) {
      auto it = texts_.find(textId);
      return it != texts_.end() ? it->second : "Error: " + std::to_string(textId);
    };
    s.stationMapLogDevice = "Zuvalon TSIE(PROFIBUS)";
    records::SetPageServices(s);

    // Logical-device names of this test only: the wine prefix's registry is
    // shared by the tests that run beside it.
    logDevice_ = "ZuvTest " + id;
  }

  void TearDown() override {
    for (const std::string& key : createdKeys_) {
      records::DeleteRegKeyTree(platform::RegRoot::LocalMachine, records::kLogDevicesKey, key.c_str());
    }
    platform::SetRegistryWriteFailureForTest(-1);
    records::SetPageServices({});
    platform::SetEnv(records::kOamDataVariable, savedOam_);
  }

  // The logical device's key as the PG/PC software leaves it: Type, CP_TYPE
  // and DeviceID, which the records never write.
  platform::RegKey CreateLogDeviceKey(const std::string& name, std::uint32_t type, const char* cpType) {
    platform::RegKey key;
    const std::string path = std::string(records::kLogDevicesKey) + "\\" + name;
    EXPECT_EQ_V(platform::RegKey::Create(platform::RegRoot::LocalMachine, path, platform::RegAccess::ReadWrite, key),
              platform::RegStatus::Ok);
    createdKeys_.push_back(name);
    SetSz(key, "Type", std::to_string(type));
    SetSz(key, "CP_TYPE", cpType);
    SetSz(key, "DeviceID", texts_[records::DeviceIdTextId(type)]);
    return key;
  }

  static void SetSz(const platform::RegKey& key, const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    EXPECT_EQ_V(key.SetValue(name, platform::kRegSz, data), platform::RegStatus::Ok) << name;
  }

  static std::optional<std::string> GetSz(const platform::RegKey& key, const std::string& name) {
    platform::RegValue v;
    if (key.GetValue(name, v) != platform::RegStatus::Ok || v.type != platform::kRegSz) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(v.data.data()),
                       strnlen(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
  }

  fs::path XmlFolder() const { return root_ / "xml"; }
  fs::path PgPcFile(const std::string& name) const {
    return root_ / "oam" / "data" / "LogDevices" / (name + ".xml");
  }
  fs::path StationMapFile() const { return XmlFolder() / "Zuvalon TSIE(PROFIBUS).xml"; }

  testkit::ScratchRoot scratch_{"records"};
  const fs::path root_ = scratch_.path();
  std::string logDevice_;
  std::map<std::uint32_t, std::string> texts_;
  std::vector<std::string> createdKeys_;
  std::optional<std::string> savedOam_;
};

}  // namespace recordstest
