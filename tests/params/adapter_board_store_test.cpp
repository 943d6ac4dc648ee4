// The adapter and board types through the store's API: accepted lengths,
// short forms, set/get and device-file round trips, the defaults of a device
// without a file, and the records a set hands to an open stack of the type.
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

namespace {

using namespace params;

struct TypeCase {
  std::int32_t code;
  std::int32_t size, withProjected, base;
  std::int32_t listBytes;
};
const TypeCase kTypes[] = {
    {kS7Zv, 1328, 688, 176, 652},      {kS7ZvPro, 1328, 688, 176, 652},
    {kS7ZvUsb, 1328, 688, 176, 644},   {kS7Softing, 1272, 632, 120, 572},
    {kS7Cif, 1272, 632, 120, 584},     {kS7MpiSer, 1272, 632, 120, 1424},
    {kS7Zv50, 1328, 688, 176, 652},    {kS7Cifx, 1272, 632, 120, 584},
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
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_Root = std::filesystem::path(platform::CurrentModuleFolder()).parent_path() / "tmp" /
             ("blocks-" + std::to_string(platform::ProcessId()) + "-" + info->name());
    std::filesystem::remove_all(m_Root);
    std::filesystem::create_directories(m_Root / "module");
    platform::SetKnownFolderRoot((m_Root / "known").string());
    Start();
  }
  void TearDown() override {
    for (std::uint32_t dev : {1u, 2u, 3u}) base::SetDeviceStack(dev, nullptr);
    Paras_Cleanup();
    platform::SetKnownFolderRoot("");
    std::error_code ec;
    std::filesystem::remove_all(m_Root, ec);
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
  // A block image whose every byte is its own pattern, tables included.
  static std::vector<std::uint8_t> Pattern(std::int32_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
  }

  std::filesystem::path m_Root;
};

TEST_F(AdapterBoardStore, AcceptedAndRefusedLengths) {
  for (const TypeCase& t : kTypes) {
    for (std::int32_t code : {t.code, t.code | kInMemoryBit}) {
      const std::vector<std::uint8_t> image = Pattern(t.size, 1);
      std::vector<std::uint8_t> out(static_cast<std::size_t>(t.size) + 8);
      for (std::int32_t len : {t.size, t.withProjected, t.base}) {
        EXPECT_EQ(TRL_SetParas(1, code, image.data(), len), 0u) << code << " len " << len;
        EXPECT_EQ(TRL_GetParas(1, code, out.data(), len), 0u) << code << " len " << len;
      }
      for (std::int32_t len : {1, t.base - 1, t.base + 1, t.withProjected + 1, t.size - 1,
                               t.size + 1, 1000, -t.size}) {
        EXPECT_EQ(TRL_SetParas(1, code, image.data(), len), trl::TRL_ERR_BAD_PARAM)
            << code << " len " << len;
        EXPECT_EQ(TRL_GetParas(1, code, out.data(), len), trl::TRL_ERR_BAD_PARAM)
            << code << " len " << len;
      }
    }
  }
}

TEST_F(AdapterBoardStore, SetAndGetKeepEveryByteReservedOnesIncluded) {
  std::uint8_t seed = 3;
  for (const TypeCase& t : kTypes) {
    const std::vector<std::uint8_t> image = Pattern(t.size, seed++);
    ASSERT_EQ(TRL_SetParas(2, t.code, image.data(), t.size), 0u);
    EXPECT_EQ(Get(2, t.code, t.size), image) << "type " << t.code;
    EXPECT_EQ(Get(2, t.code | kInMemoryBit, t.base),
              std::vector<std::uint8_t>(image.begin(), image.begin() + t.base));
  }
}

TEST_F(AdapterBoardStore, ShortFormsZeroTheTablesTheyLeaveOut) {
  for (const TypeCase& t : kTypes) {
    const std::vector<std::uint8_t> image = Pattern(t.size, 9);
    ASSERT_EQ(TRL_SetParas(1, t.code, image.data(), t.base), 0u);
    std::vector<std::uint8_t> want = image;
    std::fill(want.begin() + t.base, want.end(), 0);  // routing bConnType 0 too
    EXPECT_EQ(Get(1, t.code, t.size), want) << "type " << t.code << " base form";

    ASSERT_EQ(TRL_SetParas(1, t.code, image.data(), t.withProjected), 0u);
    want = image;
    std::fill(want.begin() + t.withProjected, want.end(), 0);
    EXPECT_EQ(Get(1, t.code, t.size), want) << "type " << t.code << " with projected";
  }
}

TEST_F(AdapterBoardStore, ADeviceWithoutAFileHasTheDefaults) {
  S7_ZV_PARAS zv;
  DefaultParas_S7_ZV(zv);
  S7_ZV_PARAS pro;
  DefaultParas_S7_ZVPRO(pro);
  S7_ZVUSB_PARAS usb;
  DefaultParas_S7_ZVUSB(usb);
  S7_SOFTING_PARAS softing;
  DefaultParas_S7_SOFTING(softing);
  S7_CIF_PARAS cif;
  DefaultParas_S7_CIF(cif);
  S7_CIFX_PARAS cifx;
  DefaultParas_S7_CIFX(cifx);
  S7_MPI_SER_PARAS ser;
  DefaultParas_S7_MPI_SER(ser);
  auto bytes = [](const auto& b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
    return std::vector<std::uint8_t>(p, p + sizeof b);
  };
  EXPECT_EQ(Get(3, kS7Zv, 1328), bytes(zv));
  EXPECT_EQ(Get(3, kS7Zv50, 1328), bytes(zv));
  EXPECT_EQ(Get(3, kS7ZvPro, 1328), bytes(pro));
  EXPECT_EQ(Get(3, kS7ZvUsb, 1328), bytes(usb));
  EXPECT_EQ(Get(3, kS7Softing, 1272), bytes(softing));
  EXPECT_EQ(Get(3, kS7Cif, 1272), bytes(cif));
  EXPECT_EQ(Get(3, kS7Cifx, 1272), bytes(cifx));
  EXPECT_EQ(Get(3, kS7MpiSer, 1272), bytes(ser));
}

#if !ZUV_PARAS_COMM_BUILD
// Every type's block saved into the device file and loaded back in a new
// run of the store.
TEST_F(AdapterBoardStore, DeviceFileRoundTrip) {
  S7_ZV_PARAS zv50;
  DefaultParas_S7_ZV(zv50);
  zv50.Bus.HSA = 126;
  zv50.Bus.Profil = 2;
  zv50.Bus.BusFlags = 0x101;
  std::strcpy(zv50.Address, "adapter.example");
  zv50.OwnAddress = 0x0F01A8C0;  // 192.168.1.15
  zv50.Flags = 0x0C;
  zv50.Projected[2].lPlcNr = 5;
  zv50.Projected[2].bLocSlotNr = 3;
  zv50.Routing[7].nAddressLen = 1;
  zv50.Routing[7].abAddress[0] = 9;
  S7_MPI_SER_PARAS ser;
  DefaultParas_S7_MPI_SER(ser);
  ser.PortNr = 4;
  ser.MinBaud = 38400;
  ser.Bus.Profil = 1;
  S7_CIFX_PARAS cifx;
  DefaultParas_S7_CIFX(cifx);
  cifx.ChannelNr = 2;
  cifx.Bus.UseFlashParas = 0;

  ASSERT_EQ(TRL_SetDevType(1, kS7Zv50), 0u);
  ASSERT_EQ(TRL_SetParas(1, kS7Zv50, &zv50, sizeof zv50), 0u);
  ASSERT_EQ(TRL_SetParas(1, kS7MpiSer, &ser, sizeof ser), 0u);
  ASSERT_EQ(TRL_SetParas(1, kS7Cifx, &cifx, sizeof cifx), 0u);
  ASSERT_EQ(WriteDevice(1), 0u);

  const std::string text = [&] {
    std::FILE* f = std::fopen(DeviceFile(1).string().c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::string s;
    char buf[4096];
    std::size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    if (f) std::fclose(f);
    return s;
  }();
  EXPECT_NE(text.find("<OwnAddress>192.168.1.15</OwnAddress>"), std::string::npos);
  EXPECT_NE(text.find("<S7_PCA>"), std::string::npos);

  Paras_Cleanup();
  Start();
  ASSERT_EQ(ReadDevice(1), 0u);
  EXPECT_EQ(TRL_GetDevType(1), kS7Zv50);

  S7_ZV_PARAS back;
  ASSERT_EQ(TRL_GetParas(1, kS7Zv50, &back, sizeof back), 0u);
  EXPECT_EQ(std::memcmp(&back, &zv50, sizeof back), 0);
  S7_MPI_SER_PARAS serBack;
  ASSERT_EQ(TRL_GetParas(1, kS7MpiSer, &serBack, sizeof serBack), 0u);
  EXPECT_EQ(std::memcmp(&serBack, &ser, sizeof ser), 0);
  S7_CIFX_PARAS cifxBack;
  ASSERT_EQ(TRL_GetParas(1, kS7Cifx, &cifxBack, sizeof cifxBack), 0u);
  EXPECT_EQ(std::memcmp(&cifxBack, &cifx, sizeof cifx), 0);
}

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
