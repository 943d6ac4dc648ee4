// The store's API: argument checks, accepted lengths, defaults, memory and
// file mode, and the hand-over of layer parameter lists to an open stack.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

#include "base/device_table.h"
#include "params/device_file.h"
#include "params/param_store.h"
#include "params/para_path.h"
#include "params/store_startup.h"
#include "tests/support/store_fixture.h"

using namespace storetest;

namespace {

class ParamStore : public StoreTest {
 protected:
  void TearDown() override {
    for (std::uint32_t dev = 0; dev < 8; ++dev) base::SetDeviceStack(dev, nullptr);
    StoreTest::TearDown();
  }
};

constexpr trl::Result kOk = trl::TRL40_SUCCESS;

}  // namespace

TEST_F(ParamStore, ArgumentChecksLeaveBufferAndDeviceUntouched) {
  struct Case {
    std::int32_t dev;
    std::int32_t type;
    bool nullBuffer;
    std::int32_t len;
    trl::Result get;
    trl::Result set;
  };
  const Case cases[] = {
      {256, 4, false, kBlockSize, trl::TRL_ERR_BAD_DEVNR, trl::TRL_ERR_BAD_DEVNR},
      {-1, 4, false, kBlockSize, trl::TRL_ERR_BAD_DEVNR, trl::TRL_ERR_BAD_DEVNR},
      {1, 22, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, 8, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, 16, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, -1, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, 32, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, 64 + 4, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},
      {1, 47, false, kBlockSize, trl::TRL_ERR_BAD_PARATYPE, trl::TRL_ERR_BAD_PARATYPE},  // 15 | 0x20
      {1, 4, true, kBlockSize, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 4, false, 0, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 4, false, 1000, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 4, false, -176, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 36, false, 1000, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 15, false, kSmallSize - 1, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
      {1, 21, false, 2049, trl::TRL_ERR_BAD_PARAM, trl::TRL_ERR_BAD_PARAM},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buf(4096, 0xAB);
    void* p = c.nullBuffer ? nullptr : buf.data();
    EXPECT_EQ(TRL_GetParas(c.dev, c.type, p, c.len), c.get) << c.dev << "/" << c.type << "/" << c.len;
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAB), 4096);
    EXPECT_EQ(TRL_SetParas(c.dev, c.type, p, c.len), c.set) << c.dev << "/" << c.type << "/" << c.len;
  }
  // A refused set never creates a block (a fetch creates them all: it
  // loads the device, so device 6 sees only sets).
  std::vector<std::uint8_t> b = Block();
  EXPECT_EQ(TRL_SetParas(6, 4, b.data(), 1000), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(TRL_SetParas(6, 15, b.data(), kSmallSize + 1), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(Paras_PeekBlock(6, 4), nullptr);
  EXPECT_EQ(Paras_PeekBlock(6, 15), nullptr);

  EXPECT_EQ(TRL_ReadParas(256, 4), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_WriteParas(-1, 4), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_ReadParas(1, 36 + 5), trl::TRL_ERR_BAD_PARATYPE);
  EXPECT_EQ(Paras_LoadByType(1, 16), trl::TRL_ERR_BAD_PARATYPE);
}

TEST_F(ParamStore, DeviceTypeChecks) {
  struct Case {
    std::int32_t dev;
    std::int32_t type;
    trl::Result result;
  };
  const Case cases[] = {
      {1, -2, trl::TRL_ERR_BAD_PARAM}, {1, 22, trl::TRL_ERR_BAD_PARAM}, {1, 54, trl::TRL_ERR_BAD_PARAM},
      {1, 64, trl::TRL_ERR_BAD_PARAM}, {256, 4, trl::TRL_ERR_BAD_DEVNR},
      {1, -1, kOk}, {1, 0, kOk}, {1, 21, kOk}, {1, 32, kOk}, {1, 53, kOk}, {1, 16, kOk}, {1, 8, kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TRL_SetDevType(c.dev, c.type), c.result) << c.dev << "/" << c.type;
    if (c.result == kOk) {
      EXPECT_EQ(TRL_GetDevType(c.dev), c.type);
    }
  }
  EXPECT_EQ(TRL_GetDevType(256), static_cast<std::int32_t>(trl::TRL_ERR_BAD_DEVNR));
  EXPECT_EQ(TRL_GetDevType(-1), static_cast<std::int32_t>(trl::TRL_ERR_BAD_DEVNR));

  // Type 8 has no name: the document says "UNKNOWN".
  ASSERT_EQ(TRL_SetDevType(2, 8), kOk);
  char text[32] = {};
  Tarlin_Xml_Lock();
  const TiXmlElement* device = Tarlin_Xml_DeviceElement(2);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(device->FirstChildElement("DevType"), nullptr);
  std::strncpy(text, device->FirstChildElement("DevType")->GetText(), sizeof text - 1);
  Tarlin_Xml_Unlock();
  EXPECT_STREQ(text, "UNKNOWN");
}

TEST_F(ParamStore, DefaultsOfAFreshDevice) {
  const std::vector<std::uint8_t> b = Get(5, 4);
  EXPECT_EQ(I32(b, kTimeOut), kDefaultTimeOut);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[kName]), "usb-default");
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(b[kRouting + 40 * i + 32], 1) << "route " << i << " bConnType";
    EXPECT_EQ(b[kProjected + 32 * i], 0);
  }
  EXPECT_EQ(I32(Get(5, 15, kSmallSize), 0), 7);
  EXPECT_EQ(TRL_GetDevType(5), -1);
}

TEST_F(ParamStore, ShortFormsZeroTheTablesTheyLeaveOut) {
  std::vector<std::uint8_t> full = Block();
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i % 251 + 1);

  ASSERT_EQ(TRL_SetParas(1, 4, full.data(), kBlockSize), kOk);
  EXPECT_EQ(Get(1, 4), full);

  ASSERT_EQ(TRL_SetParas(1, 4, full.data(), kWithProjected), kOk);
  std::vector<std::uint8_t> b = Get(1, 4);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + kWithProjected, b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + kWithProjected, b.end(), [](auto x) { return x == 0; }));

  ASSERT_EQ(TRL_SetParas(1, 4, full.data(), kBase), kOk);
  b = Get(1, 4);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + kBase, b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + kBase, b.end(), [](auto x) { return x == 0; }));

  // Each accepted length can be fetched too.
  std::vector<std::uint8_t> base(kBase);
  EXPECT_EQ(TRL_GetParas(1, 4, base.data(), kBase), kOk);
  EXPECT_TRUE(std::equal(base.begin(), base.end(), full.begin()));

  // Up-to-block type: a shorter set leaves the rest as it was.
  std::vector<std::uint8_t> tia(2048, 0x11);
  ASSERT_EQ(TRL_SetParas(1, 21, tia.data(), 2048), kOk);
  std::vector<std::uint8_t> head(100, 0x22);
  ASSERT_EQ(TRL_SetParas(1, 21, head.data(), 100), kOk);
  std::vector<std::uint8_t> got(2048);
  ASSERT_EQ(TRL_GetParas(1, 21, got.data(), 2048), kOk);
  EXPECT_EQ(got[99], 0x22);
  EXPECT_EQ(got[100], 0x11);
}

TEST_F(ParamStore, RefusedSetNeitherAllocatesNorMarksChanged) {
  UseCfgDir();
  WriteFile(DeviceFile(3),
            "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
            "<S7_ZVUsb><lTimeOut>1234</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  std::vector<std::uint8_t> b = Block();
  PutI32(b, kTimeOut, 99);
  EXPECT_EQ(TRL_SetParas(3, 4, b.data(), 1000), trl::TRL_ERR_BAD_PARAM);
  // Still in file mode: the fetch reads the file.
  EXPECT_EQ(I32(Get(3, 4), kTimeOut), 1234);
  EXPECT_EQ(TRL_GetDevType(3), 4);
}

TEST_F(ParamStore, InMemoryBitStoresWithoutTouchingTheDocument) {
  UseCfgDir();
  WriteFile(DeviceFile(3),
            "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
            "<S7_ZVUsb><lTimeOut>1234</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  std::vector<std::uint8_t> b = Get(3, 4);
  PutI32(b, kTimeOut, 555);
  // With the bit: stored, but in file mode the next fetch rebuilds from the file.
  ASSERT_EQ(TRL_SetParas(3, 4 | 0x20, b.data(), kBlockSize), kOk);
  EXPECT_EQ(I32(Get(3, 4), kTimeOut), 1234);
  // Without it: the device turns to memory mode and keeps the new block.
  ASSERT_EQ(TRL_SetParas(3, 4, b.data(), kBlockSize), kOk);
  EXPECT_EQ(I32(Get(3, 4), kTimeOut), 555);
  EXPECT_EQ(I32(Get(3, 36), kTimeOut), 555);
}

TEST_F(ParamStore, LoadResetsAnExistingBlockToDefaults) {
  UseCfgDir();
  WriteFile(DeviceFile(2), "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
                           "<S7_ZVUsb><lTimeOut>4321</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  ASSERT_EQ(Tarlin_Xml_MarkChanged(2), kOk);  // memory mode: fetches do not reload
  // A block created by the load comes from the document...
  ASSERT_EQ(ReadDevice(2), kOk);
  ASSERT_EQ(Tarlin_Xml_MarkChanged(2), kOk);
  EXPECT_EQ(I32(Get(2, 4), kTimeOut), 4321);
  // ...an existing one returns to the defaults.
  ASSERT_EQ(Paras_LoadByType(2, 4), kOk);
  EXPECT_EQ(I32(Get(2, 4), kTimeOut), kDefaultTimeOut);
}

TEST_F(ParamStore, SetHandsTheListToAnOpenStackOfItsType) {
  RecordingStack stack;
  ASSERT_EQ(TRL_SetDevType(1, 36), kOk);  // the SCP form of type 4
  base::SetDeviceStack(1, &stack);
  EXPECT_EQ(TRL_SetDevType(1, 4), trl::TRL_ERR_DEVICE_OPEN);
  EXPECT_EQ(TRL_GetDevType(1), 36);

  std::vector<std::uint8_t> b = Get(1, 4);
  PutI32(b, kTimeOut, -5);  // the send normalises this in the stored block
  b[kCredits] = 3;
  std::strcpy(reinterpret_cast<char*>(&b[kName]), "adapter-1");
  ASSERT_EQ(TRL_SetParas(1, 4, b.data(), kBlockSize), kOk);
  auto lists = stack.Lists();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 92u + 404u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&lists[0][20]), "adapter-1");
  EXPECT_EQ(I32(lists[0], 92 + 20 + 8), 0);  // normalised time-out
  EXPECT_EQ(lists[0][92 + 20 + 12], 3);
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 0);  // and it stays changed in the block

  // A negative stack result comes back unchanged; the block is stored all the same.
  stack.SetResult(trl::TRL_ERR_L3_BUSPARAS);
  PutI32(b, kTimeOut, 777);
  EXPECT_EQ(TRL_SetParas(1, 4, b.data(), kBlockSize), trl::TRL_ERR_L3_BUSPARAS);
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 777);

  // The kernel's send towards a new top layer.
  RecordingStack top;
  EXPECT_EQ(Paras_SendLayerParas(1, 36, &top), kOk);
  EXPECT_EQ(top.Lists().size(), 1u);
}

TEST_F(ParamStore, SetSendsNothingToAStackOfAnotherType) {
  RecordingStack stack;
  ASSERT_EQ(TRL_SetDevType(2, 15), kOk);
  base::SetDeviceStack(2, &stack);
  std::vector<std::uint8_t> b = Get(2, 4);
  ASSERT_EQ(TRL_SetParas(2, 4, b.data(), kBlockSize), kOk);
  EXPECT_TRUE(stack.Lists().empty());
}

TEST_F(ParamStore, OpenDeviceServesMemoryWithoutReloading) {
  UseCfgDir();
  WriteFile(DeviceFile(4), "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
                           "<S7_ZVUsb><lTimeOut>1000</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  EXPECT_EQ(I32(Get(4, 4), kTimeOut), 1000);
  RecordingStack stack;
  base::SetDeviceStack(4, &stack);
  WriteFile(DeviceFile(4), "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
                           "<S7_ZVUsb><lTimeOut>2000</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  TouchLater(DeviceFile(4));
  EXPECT_EQ(I32(Get(4, 4), kTimeOut), 1000);
  base::SetDeviceStack(4, nullptr);
  EXPECT_EQ(I32(Get(4, 4), kTimeOut), 2000);
}

TEST_F(ParamStore, CleanUpLeavesOpenStacksAndTheirLocksAlone) {
  RecordingStack stack;
  std::vector<std::uint8_t> b = Get(7, 4);
  base::SetDeviceStack(7, &stack);
  Paras_Cleanup();
  // The stack is neither deleted nor taken out, and the device locks its
  // layers use stay; its owner takes it out and ends the table itself.
  ASSERT_TRUE(base::DeviceTableStarted());
  EXPECT_EQ(base::TakeDeviceStack(7), &stack);
  { base::DeviceLockGuard lock(7); }
  base::CleanUpDeviceTable();
  // The store is gone: calls fail cleanly instead of touching freed state.
  EXPECT_EQ(TRL_GetParas(7, 4, b.data(), kBlockSize), trl::TRL_ERR_NOT_INITIALISED);
  EXPECT_EQ(TRL_SetDevType(7, 4), trl::TRL_ERR_NOT_INITIALISED);
  EXPECT_EQ(TRL_SetParaPath("/x"), trl::TRL_ERR_NOT_INITIALISED);
  StartStore();
  // Without open stacks the clean-up ends the device table too.
  Paras_Cleanup();
  EXPECT_FALSE(base::DeviceTableStarted());
  StartStore();
}
