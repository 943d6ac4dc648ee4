#include "tests/support/store_fixture.h"

#include <tinyxml.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "params/conn_lists.h"
#include "params/layer_para_record.h"
#include "params/para_path.h"
#include "params/store_build.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "params/xml_values.h"
#include "platform/narrow_text.h"

namespace storetest {
namespace {

using params::ParaType;

// Fills only the time-out and the name; the other bytes stay as the caller passed them. Numbers go
// in by memcpy, as a byte block promises no alignment.
void DefaultsBig(const ParaType&, std::uint8_t* block) {
  std::int32_t t = kDefaultTimeOut;
  std::memcpy(block + kTimeOut, &t, 4);
  std::strcpy(reinterpret_cast<char*>(block + kName), "usb-default");
}

trl::Result ReadKeysBig(const ParaType&, const TiXmlElement& s, std::uint8_t* block) {
  std::int32_t v = 0;
  // The block is written only when the key was read, so a missing key leaves the value already
  // there; that also lets v serve again for Flags.
  if (Tarlin_Xml_GetLong(&s, "lTimeOut", &v)) std::memcpy(block + kTimeOut, &v, 4);
  Tarlin_Xml_GetByte(&s, "bCredits", block + kCredits);
  std::uint16_t pdu = 0;
  if (Tarlin_Xml_GetShort(&s, "wMaxPDUSize", &pdu)) std::memcpy(block + kPduSize, &pdu, 2);
  Tarlin_Xml_GetString(&s, "USBName", reinterpret_cast<char*>(block + kName), 64);
  if (Tarlin_Xml_GetLong(&s, "Flags", &v)) std::memcpy(block + kFlags, &v, 4);
  // The list readers take a reference to an array of 16 entries, so this part of the block is
  // viewed as one.
  auto& proj = *reinterpret_cast<params::ProjectedConnEntry(*)[16]>(block + kProjected);
  auto& route = *reinterpret_cast<params::RouteEntry(*)[16]>(block + kRouting);
  const trl::Result r = Tarlin_Xml_ReadProjConnList(&s, proj);
  // An error in the projected list ends the read, and the route list is then not touched.
  return r != 0 ? r : Tarlin_Xml_ReadRouteList(&s, route);
}

trl::Result WriteKeysBig(const ParaType&, TiXmlElement& s, const std::uint8_t* block) {
  std::int32_t t = 0, flags = 0;
  std::uint16_t pdu = 0;
  std::memcpy(&t, block + kTimeOut, 4);
  std::memcpy(&pdu, block + kPduSize, 2);
  std::memcpy(&flags, block + kFlags, 4);
  char name[64] = {};  // the field may lack its terminator
  // Copies 63 of the 64 bytes so that the last stays 0: a name filling the whole field is written
  // one character short.
  std::memcpy(name, block + kName, 63);
  // The chain stops at the first failure, and keys set before it stay in the element.
  if (!Tarlin_Xml_SetNumber(&s, "lTimeOut", t) || !Tarlin_Xml_SetNumber(&s, "bCredits", block[kCredits]) ||
      !Tarlin_Xml_SetNumber(&s, "wMaxPDUSize", pdu) ||
      !Tarlin_Xml_SetString(&s, "USBName", name) ||
      !Tarlin_Xml_SetNumber(&s, "Flags", flags))
    return trl::TRL_ERR_XML_WRITE;
  const auto& proj = *reinterpret_cast<const params::ProjectedConnEntry(*)[16]>(block + kProjected);
  const auto& route = *reinterpret_cast<const params::RouteEntry(*)[16]>(block + kRouting);
  if (Tarlin_Xml_WriteProjConnList(&s, proj) != 0) return trl::TRL_ERR_XML_WRITE;
  return Tarlin_Xml_WriteRouteList(&s, route);
}

void BuildBig(const ParaType&, std::uint8_t* block, params::LayerParaList& list) {
  std::int32_t t = 0;
  std::memcpy(&t, block + kTimeOut, 4);
  // A stored -5 becomes 0 both in the caller's block and in the 16 entries built below, which is
  // why block is not const here.
  if (t < 0) {  // the send normalises this in the stored block
    t = 0;
    std::memcpy(block + kTimeOut, &t, 4);
  }
  std::uint32_t flags = 0;
  std::memcpy(&flags, block + kFlags, 4);
  // The 72 bytes are the 64-byte name and two 32-bit numbers.
  params::EntryWriter(list.AddRecord(params::kParaIdUsb, 72, 1))
      .Text(reinterpret_cast<const char*>(block + kName), 64, 64)
      .U32(0)
      .U32(flags);
  std::uint16_t pdu = 0;
  std::memcpy(&pdu, block + kPduSize, 2);
  // Each of the 16 entries is six 32-bit numbers, 24 bytes, and all carry the same time-out,
  // credits and PDU size.
  auto entries = list.AddRecord(params::kParaIdZ7Orozad, 24, 16);
  for (std::uint32_t i = 0; i < 16; ++i)
    params::EntryWriter(params::LayerParaList::Entry(entries, 24, i))
        .U32(0).U32(0).U32(static_cast<std::uint32_t>(t)).U32(block[kCredits]).U32(pdu).U32(0);
}

void DefaultsSmall(const ParaType&, std::uint8_t* block) {
  const std::int32_t v = 7;
  std::memcpy(block, &v, 4);
}

trl::Result ReadKeysSmall(const ParaType&, const TiXmlElement& s, std::uint8_t* block) {
  std::int32_t v = 0;
  // Without a Value key the first four bytes stay as they are, such as the 7 that DefaultsSmall
  // puts there.
  if (Tarlin_Xml_GetLong(&s, "Value", &v)) std::memcpy(block, &v, 4);
  return 0;
}

trl::Result WriteKeysSmall(const ParaType&, TiXmlElement& s, const std::uint8_t* block) {
  std::int32_t v = 0;
  std::memcpy(&v, block, 4);
  return Tarlin_Xml_SetNumber(&s, "Value", v) ? 0 : trl::TRL_ERR_XML_WRITE;
}

const ParaType kBigRow = {
    .code = params::kS7ZvUsb, .section = "S7_ZVUsb", .blockSize = kBlockSize,
    .lengthRule = params::LengthRule::kThreeSizes, .lengths = {kBlockSize, kWithProjected, kBase},
    .defaults = DefaultsBig, .readKeys = ReadKeysBig, .writeKeys = WriteKeysBig,
    .buildRecords = BuildBig};

const ParaType kSmallRow = {
    .code = params::kRk, .section = "RK512", .blockSize = kSmallSize,
    .lengthRule = params::LengthRule::kOneSize, .lengths = {kSmallSize, 0, 0},
    .rewritesSection = true, .defaults = DefaultsSmall, .readKeys = ReadKeysSmall,
    .writeKeys = WriteKeysSmall};

const ParaType kUpToRow = {
    .code = params::kS7TcpipTia, .section = "S7_TCPIP_TIA", .blockSize = 2048,
    .lengthRule = params::LengthRule::kUpToBlock, .rewritesSection = true};

// The three-size row must stay first: with a row count of 1 it is the only one put in.
constexpr const ParaType* kRows[] = {&kBigRow, &kSmallRow, &kUpToRow};

}  // namespace

// The communication DLL's build carries none of types 15 and 21: there only
// the three-size row stands in.
constexpr int kRowCount = params::kCommBuild ? 1 : 3;

TestRows::TestRows() {
  for (int i = 0; i < kRowCount; ++i)
    m_Old[i] = params::ReplaceParaTypeForTest(kRows[i]->code, kRows[i]);
}

TestRows::~TestRows() {
  for (int i = 0; i < kRowCount; ++i) params::ReplaceParaTypeForTest(kRows[i]->code, m_Old[i]);
}

trl::Result RecordingStack::SetParas(const void* list, std::int32_t length) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto* p = static_cast<const std::uint8_t*>(list);
  // Copies the bytes, so the record does not depend on the caller's buffer. The list is kept even
  // when the result set for the stack is an error.
  m_Lists.emplace_back(p, p + length);
  return m_Result;
}

std::vector<std::vector<std::uint8_t>> RecordingStack::Lists() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Lists;
}

void RecordingStack::SetResult(trl::Result r) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Result = r;
}

void StoreTest::SetUp() {
  m_Scratch = std::make_unique<testkit::ScratchRoot>("params");
  m_Root = m_Scratch->path();
  std::filesystem::create_directories(ModuleDir());
  // POSIX: the common documents folder lies below this root (no effect on
  // Windows, where it is the real one).
  m_Scratch->PointKnownFolders("known");
  // The rows go in before the store starts, so that it meets them from its first use.
  m_Rows = new TestRows;
  StartStore();
}

void StoreTest::StartStore() {
  // A failed ASSERT leaves only this function, not SetUp, which therefore calls it last.
  ASSERT_TRUE(Paras_LibraryInit(platform::NarrowPath(ModuleDir() / "Tarlin40.dll").c_str()));
}

void StoreTest::TearDown() {
  // The store is cleaned up while its rows and folder still exist; resetting the scratch root last
  // also undoes the known-folder redirection.
  Paras_Cleanup();
  delete m_Rows;
  m_Rows = nullptr;
  m_Scratch.reset();
}

void StoreTest::UseCfgDir() { ASSERT_EQ(TRL_SetParaPath(platform::NarrowPath(CfgDir()).c_str()), 0u); }

std::filesystem::path StoreTest::DeviceFile(int devNr) const {
  char name[32];
  // Pads the number to four digits: device 3 gives Tarlin40CfgDev0003.xml.
  std::snprintf(name, sizeof name, "Tarlin40CfgDev%04d.xml", devNr);
  return CfgDir() / name;
}

std::vector<std::uint8_t> StoreTest::Block(std::int32_t size) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0);
}

std::vector<std::uint8_t> StoreTest::Get(int devNr, int type, std::int32_t len) {
  // The non-zero fill lets a test tell bytes the call left alone from bytes it set to zero.
  std::vector<std::uint8_t> b(static_cast<std::size_t>(len), 0xCC);
  EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), len), 0u);
  return b;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string,
  // just like an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream closes on return, so the text is in the file before the caller goes on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void TouchLater(const std::filesystem::path& path, int seconds) {
  // Moves the stamp from the file's own time, not from the clock, so a change shows without
  // waiting; two calls with 2 add 4 seconds.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

std::int32_t I32(const std::vector<std::uint8_t>& b, std::size_t off) {
  std::int32_t v = 0;
  // Copies in the machine's byte order from any offset, aligned or not; off + 4 must not exceed
  // the size of b.
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

void PutI32(std::vector<std::uint8_t>& b, std::size_t off, std::int32_t v) {
  std::memcpy(b.data() + off, &v, 4);
}

}  // namespace storetest
