// The adapter and board types through the store's API: a file without their
// section, and the records a set or send hands to an open stack of the type.
// Lengths, defaults and device-file round trips of every type: para_types_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/device_table.h"
#include "base/layer_paras_sink.h"
#include "params/adapter_blocks.h"
#include "params/board_blocks.h"
#include "params/device_file.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace params;

// The bytes of each type's list at the type's defaults.
struct TypeCase {
  std::int32_t code;
  std::int32_t size, base;
  std::int32_t listBytes;
};
const TypeCase kTypes[] = {
    {kS7Zv, 1328, 176, 652},      {kS7ZvPro, 1328, 176, 652},
    {kS7ZvUsb, 1328, 176, 644},   {kS7Softing, 1272, 120, 572},
    {kS7Cif, 1272, 120, 584},     {kS7MpiSer, 1272, 120, 1424},
    {kS7Zv50, 1328, 176, 652},    {kS7Cifx, 1272, 120, 584},
};

// Records the lists it is given and answers with a set result.
class Stack : public LayerParasSink {
 public:
  trl::Result SetParas(const void* list, std::int32_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(list);
    lists.emplace_back(p, p + length);
    return result;
  }
  std::vector<std::vector<std::uint8_t>> lists;
  trl::Result result = 0;
};

// A started store whose parameter path is a fresh folder of its own.
class AdapterBoardStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_Root / "module");
    m_Scratch.PointKnownFolders("known");
    Start();
  }
  void TearDown() override {
    for (std::uint32_t dev : {1u, 2u, 3u}) base::SetDeviceStack(dev, nullptr);
    Paras_Cleanup();
  }
  void Start() {
    ASSERT_TRUE(Paras_LibraryInit((m_Root / "module" / "Tarlin40.dll").string().c_str()));
    ASSERT_EQ(TRL_SetParaPath((m_Root / "cfg").string().c_str()), 0u);
  }
  std::filesystem::path DeviceFile(int devNr) const {
    char name[32];
    std::snprintf(name, sizeof name, "Tarlin40CfgDev%04d.xml", devNr);
    return m_Root / "cfg" / name;
  }
  static std::vector<std::uint8_t> Get(int devNr, int type, std::int32_t len) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(len), 0xCC);
    EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), len), 0u) << "type " << type;
    return b;
  }
  testkit::ScratchRoot m_Scratch{"blocks"};
  const std::filesystem::path m_Root = m_Scratch.path();
};

#if !ZUV_PARAS_COMM_BUILD
TEST_F(AdapterBoardStore, AFileWithoutTheSectionLeavesTheDefaults) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
      "<Tarlin><Device><DevType>S7_ZV</DevType>"
      "<S7_ZVPro><Profil>3</Profil></S7_ZVPro>"
      "</Device></Tarlin>\n";
  std::filesystem::create_directories(DeviceFile(2).parent_path());
  std::FILE* f = std::fopen(DeviceFile(2).string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(xml.data(), 1, xml.size(), f);
  std::fclose(f);
  ASSERT_EQ(ReadDevice(2), 0u);

  S7_ZV_PARAS zv;
  ASSERT_EQ(TRL_GetParas(2, kS7Zv, &zv, sizeof zv), 0u);
  EXPECT_STREQ(zv.Address, "127.0.0.1") << "no S7_ZV section: the defaults";
  EXPECT_EQ(zv.Bus.BusFlags, 3u);
  S7_ZV_PARAS pro;
  ASSERT_EQ(TRL_GetParas(2, kS7ZvPro, &pro, sizeof pro), 0u);
  EXPECT_STREQ(pro.Address, "") << "a section without Address: empty";
  EXPECT_EQ(pro.Bus.Profil, 3);
  EXPECT_EQ(pro.Bus.BusFlags, 1u) << "bus flags rebuilt by the read";
}
#endif

// A set reaches an open stack of its own type (with or without the SCP bit)
// with the list the type builds, and only such a stack.
TEST_F(AdapterBoardStore, SetSendsTheRecordsToAnOpenStackOfTheType) {
  struct Case {
    std::int32_t stackType, setType;
    bool sends;
  };
  const Case cases[] = {
      {kS7ZvUsb | kInMemoryBit, kS7ZvUsb, true}, {kS7ZvUsb, kS7ZvUsb | kInMemoryBit, true},
      {kS7Cif | kInMemoryBit, kS7ZvUsb, false},  {kS7Zv50 | kInMemoryBit, kS7Zv50, true},
      {kS7Zv50 | kInMemoryBit, kS7Zv, false},    {kS7Zv, kS7Zv50, false},
      {kS7MpiSer | kInMemoryBit, kS7MpiSer, true}, {kS7Cifx, kS7Cifx, true},
  };
  for (const Case& c : cases) {
    base::SetDeviceStack(1, nullptr);
    ASSERT_EQ(TRL_SetDevType(1, c.stackType), 0u);
    Stack stack;
    base::SetDeviceStack(1, &stack);
    const std::int32_t size = FindParaType(c.setType)->blockSize;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size), 0);
    FindParaType(c.setType)->defaultParas(*FindParaType(c.setType), image.data());
    EXPECT_EQ(TRL_SetParas(1, c.setType, image.data(), size), 0u);
    ASSERT_EQ(stack.lists.size(), c.sends ? 1u : 0u) << c.stackType << " / " << c.setType;
    if (c.sends) {
      LayerParaList want;
      FindParaType(c.setType)->buildRecords(*FindParaType(c.setType), image.data(), want);
      EXPECT_EQ(stack.lists[0], want.bytes());
    }
    base::SetDeviceStack(1, nullptr);
  }
}

TEST_F(AdapterBoardStore, SendGivesEachTypesListAndKeepsTheNormalisedBlock) {
  for (const TypeCase& t : kTypes) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(t.size), 0);
    const ParaType& row = *FindParaType(t.code);
    row.defaultParas(row, image.data());
    BusHead head;
    std::memcpy(&head, image.data(), sizeof head);
    head.UseFlashParas = 0;
    head.HSA = 40;
    head.PGAdr = 50;
    std::memcpy(image.data(), &head, sizeof head);
    ASSERT_EQ(TRL_SetParas(2, t.code, image.data(), t.size), 0u);

    Stack stack;
    stack.result = 7;
    {
      base::DeviceLockGuard lock(2);
      ASSERT_EQ(Paras_SendLayerParas(2, t.code, &stack), 7u);
    }
    ASSERT_EQ(stack.lists.size(), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(stack.lists[0].size()), t.listBytes) << "type " << t.code;

    const std::vector<std::uint8_t> after = Get(2, t.code, t.base);
    std::memcpy(&head, after.data(), sizeof head);
    EXPECT_EQ(head.HSA, 63) << "type " << t.code;
    EXPECT_EQ(head.PGAdr, 50) << "type " << t.code;
  }
}

TEST_F(AdapterBoardStore, AStacksFailureIsTheSetsResultAndTheBlockIsStored) {
  ASSERT_EQ(TRL_SetDevType(3, kS7Softing | kInMemoryBit), 0u);
  Stack stack;
  stack.result = trl::TRL_ERR_L3_BUSPARAS;
  base::SetDeviceStack(3, &stack);
  std::vector<std::uint8_t> image(1272, 0);
  kS7SoftingType.defaultParas(kS7SoftingType, image.data());
  image[72] = 9;  // BoardNr
  EXPECT_EQ(TRL_SetParas(3, kS7Softing | kInMemoryBit, image.data(), 1272), trl::TRL_ERR_L3_BUSPARAS);
  // Read while the stack is open: without one, a device in file mode would
  // rebuild its blocks from the file first.
  EXPECT_EQ(Get(3, kS7Softing, 120)[72], 9);
}

}  // namespace
