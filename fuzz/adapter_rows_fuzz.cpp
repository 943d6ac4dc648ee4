// Feeds arbitrary bytes, as the adapters report them, to what the adapter
// dialogs read of them: the list rows of both record kinds, the kind
// filter, the classic information block's version digits and kind, and the
// address a user types. Each must stay inside its record and keep its
// texts within their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/model/adapter_rows.h"
#include "config/model/classic_adapter_info.h"

using namespace config;
namespace pro = adapterclients::pro;
namespace classic = adapterclients::classic;

namespace {

// Takes the next sizeof(T) bytes into a record of its own, zero-padded when
// the input runs out.
template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  T record{};
  const std::size_t n = size < sizeof record ? size : sizeof record;
  std::memcpy(&record, data, n);
  data += n;
  size -= n;
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto proRecord = Take<pro::ProAdapterRecord>(data, size);
  const auto proRow = ProRowTexts(proRecord);
  if (proRow[1].size() > sizeof proRecord.deviceName ||
      proRow[2].size() > sizeof proRecord.serialNumber || ProRecordPort(proRecord) == 0)
    __builtin_trap();

  const auto classicRecord = Take<classic::ClassicAdapterRecord>(data, size);
  const auto classicRow = ClassicRowTexts(classicRecord);
  if (classicRow[1].size() > kTypeTextMax) __builtin_trap();
  // A record listed for one kind begins with that kind's three characters.
  if (ClassicKindListed(classicRecord, true, false) &&
      std::strncmp(classicRecord.deviceType, "ZV-", 3) != 0)
    __builtin_trap();

  const auto info = Take<classic::ZVAdapterInfo>(data, size);
  (void)ClassicVersionDigits(info);
  (void)ClassicKindOf(info);
  (void)ClassicVersionText(reinterpret_cast<const std::uint8_t*>(&info));

  const std::string typed(reinterpret_cast<const char*>(data), size);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  constexpr std::uint16_t kDefaultPort = 7777;
  if (ParseTypedAddress(typed, kDefaultPort, address, port) && port == 0) __builtin_trap();
  return 0;
}
