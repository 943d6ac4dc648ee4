// Feeds arbitrary bytes as a logical-device file, a soft-PLC station file and
// a station/mapping file to the records' XML readers, and as an existing
// logical-device file to the writer. Every reader must stay inside the
// caller's capacity, answer one of its codes, and leave terminated texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "properties/records/data_results.h"
#include "properties/records/logdev_xml.h"
#include "properties/records/page_services.h"
#include "properties/records/set_init_data.h"
#include "properties/records/station_files.h"

namespace {

using namespace records;

constexpr std::size_t kGuard = 64;

// A caller's buffer of one capacity, kept across runs (fresh large blocks
// per run would make the sanitizer's quarantine the bottleneck) and refilled
// before each use.
struct Buffer {
  explicit Buffer(std::uint32_t capacity) : bytes(capacity + kGuard), capacity(capacity) {}
  wire::SetInitData* Fresh() {
    std::memset(bytes.data(), 0xA5, bytes.size());
    std::memcpy(bytes.data(), &capacity, sizeof capacity);
    return get();
  }
  wire::SetInitData* get() { return reinterpret_cast<wire::SetInitData*>(bytes.data()); }
  void CheckGuard() const {
    for (std::size_t i = capacity; i < bytes.size(); ++i) {
      if (bytes[i] != 0xA5) std::abort();
    }
  }
  std::vector<std::uint8_t> bytes;
  std::uint32_t capacity;
};

void CheckText(const char* field) {
  if (TextLength(field, wire::kTextChars) >= wire::kTextChars) std::abort();
}

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/records_xml_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    PageServices s;
    s.xmlFolder = std::string(made) + "/";
    s.is64BitOs = 1;
    s.loadResString = [](std::uint32_t id) {
      switch (id) {
        case 1050: return std::string("*SIEQZ02");
        case 1100: return std::string("*SIEQZ03");
        case 1150: return std::string("*SIEQZ04");
        case 1200: return std::string("*SIEQZ05");
        case 1250: return std::string("*SIEQZ06");
        case 1350: return std::string("*SIEQZ08");
        case 1400: return std::string("*SIEQZ09");
        default: return std::string("?");
      }
    };
    s.stationMapLogDevice = "map";
    SetPageServices(s);
    return s.xmlFolder;
  }();
  return folder;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

Buffer& BufferOf(std::uint32_t capacity) {
  static Buffer largest(wire::kLargestSize), bus(wire::kBusSize), soft(wire::kSoftPlcSize),
      head(wire::kHeadSize), tiny(12);
  switch (capacity) {
    case wire::kLargestSize: return largest;
    case wire::kBusSize: return bus;
    case wire::kSoftPlcSize: return soft;
    case wire::kHeadSize: return head;
    default: return tiny;
  }
}

void ReadAs(const std::string& path, std::uint32_t capacity) {
  Buffer& b = BufferOf(capacity);
  const int rc = OrvixPlexonReadData64x(path.c_str(), b.Fresh());
  b.CheckGuard();
  const bool known = rc == kDataOk || rc == kDataBadSize || (rc <= kDataFileUnreadable && rc >= kDataNoNetworkSettings);
  if (!known) std::abort();
  // After a failure the record holds what the caller had there.
  if (rc != kDataOk) return;
  const wire::SetInitData& r = *b.get();
  CheckText(r.head.SourceLogdev);
  const std::uint32_t type = r.head.ORPLEX_TYPE;
  if (type < wire::kTypeZVPro || type > wire::kTypeSaia || r.head.size != LayoutSizeOfType(type)) std::abort();
  if (type == wire::kTypeTSIE) {
    CheckText(r.stationMap.Selected);
    for (const wire::StationMapEntry& s : r.stationMap.stations) {
      CheckText(s.Name);
      for (const wire::MapEntry& m : s.maps) CheckText(m.DestAdr);
    }
  } else if (type == wire::kTypeTvx) {
    for (const wire::BusMemberEntry& m : r.softPlc.members) CheckText(m.ipAddress);
  } else {
    CheckText(r.bus.selectedName);
    for (const wire::StationEntry& s : r.bus.stations) {
      CheckText(s.Name);
      CheckText(s.Address);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = Folder();
  const std::string device = folder + "device.xml";
  Put(device, data, size);
  Put(folder + kTramvexelFileName, data, size);
  Put(folder + "map.xml", data, size);

  // Room for every layout, and one smaller capacity picked by the input.
  constexpr std::uint32_t kSmaller[] = {wire::kBusSize, wire::kSoftPlcSize, wire::kHeadSize, 12u};
  ReadAs(device, wire::kLargestSize);
  ReadAs(device, kSmaller[size % std::size(kSmaller)]);

  Buffer& soft = BufferOf(wire::kSoftPlcSize);
  InitSoftPlcRecord(*soft.Fresh());
  if (ReadTramvexelXml(*soft.get()) != 1) std::abort();
  soft.CheckGuard();
  CheckText(soft.get()->softPlc.members[0].ipAddress);
  Buffer& map = BufferOf(wire::kLargestSize);
  InitStationMapRecord(*map.Fresh());
  if (ReadStationMapXml(*map.get()) != 1) std::abort();
  map.CheckGuard();

  // The writer on whatever the file holds: a code of its own, no crash.
  Buffer& bus = BufferOf(wire::kBusSize);
  bus.Fresh()->head.ORPLEX_TYPE = wire::kTypeZVPro;
  bus.get()->head.cpType = wire::kCpMPI;
  SetDefaultBusParameters(*bus.get());
  CopyText(bus.get()->bus.stations[0].Name, wire::kTextChars, "Station");
  CopyText(bus.get()->bus.stations[0].Address, wire::kTextChars, "10.0.0.1");
  const int rc = OrvixPlexonWriteData64x(device.c_str(), bus.get());
  if (rc != kDataOk && rc != kDataFileUnreadable && rc != kDataNoDeviceId && rc != kDataWrongDeviceId &&
      rc != kDataWriteFailed) {
    std::abort();
  }
  if (rc == kDataOk) ReadAs(device, wire::kLargestSize);
  return 0;
}
