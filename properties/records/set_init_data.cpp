/*
 * Puts SetInitData records into a defined state for each of their three layouts and supplies the
 * text and station helpers. SetRecordDefaults corrects the type and CP type, then hands over to
 * the routine of that layout. The bus routine looks at the old profile and bit rate before it
 * clears the record, so former content influences the result. Each routine clears just its own
 * layout's size, so the buffer need not hold a larger one.
 */
#include "properties/records/set_init_data.h"

#include <cstring>

#include "base/bus_timing.h"

namespace records {

namespace {

// Baud indexes taken when the former bit rate has no row in the profile.
constexpr std::size_t kPpiDefaultIndex = 1;  // 19200
constexpr std::size_t kMpiDefaultIndex = 3;  // 187500
constexpr std::size_t kL2DefaultIndex = 6;   // 1500000

constexpr std::uint8_t kHsaL2 = 126;
constexpr std::uint8_t kHsaOther = 31;

void SoftPlcDefaults(wire::SetInitData& record) {
  // The head is cleared too, so a caller that wants to keep its flags or source device must set
  // them again afterwards.
  std::memset(&record, 0, wire::kSoftPlcSize);
  wire::SoftPlcLayout& s = record.softPlc;
  s.head.size = wire::kSoftPlcSize;
  s.head.ORPLEX_TYPE = wire::kTypeTvx;
  s.head.cpType = wire::kCpMPI;
  s.l4TimeoutMs = kDefaultTimeoutMs;
  s.memberSlots = wire::kMemberSlots;
  s.members[0].mpiAddress = kDefaultMemberMpiAddress;
  CopyText(s.members[0].ipAddress, wire::kTextChars, kDefaultMemberAddress);
}

void StationMapDefaults(wire::SetInitData& record) {
  std::memset(&record, 0, wire::kStationMapSize);
  wire::StationMapLayout& m = record.stationMap;
  m.head.size = wire::kStationMapSize;
  m.head.ORPLEX_TYPE = wire::kTypeTSIE;
  m.head.cpType = wire::kCpH1;
  m.timeoutMs = kDefaultTimeoutMs;
}

}  // namespace

std::uint32_t LayoutSizeOfType(std::uint32_t type) {
  if (type == wire::kTypeTvx) return wire::kSoftPlcSize;
  if (type == wire::kTypeTSIE) return wire::kStationMapSize;
  return wire::kBusSize;
}

void SetDefaultBusParameters(wire::SetInitData& record) {
  wire::BusLayout& b = record.bus;
  const std::uint32_t type = b.head.ORPLEX_TYPE;
  std::uint32_t cp = b.head.cpType;
  // Profile and rate are saved here because the memset below erases them before the timing row is
  // chosen.
  const std::uint32_t formerProfile = b.Busparam;
  const std::uint32_t formerRate = b.bitRate;

  std::uint32_t profile = bus::kProfileMpi;
  std::size_t fallbackIndex = kMpiDefaultIndex;
  if (cp == wire::kCpPPI) {
    profile = bus::kProfilePpi;
    fallbackIndex = kPpiDefaultIndex;
  } else if (cp == wire::kCpMPI) {
    profile = bus::kProfileMpi;
  } else if (cp == wire::kCpL2) {
    // Only L2 keeps a former profile, and only one from DP to user-defined; PPI and MPI each have
    // a fixed one.
    profile = (formerProfile >= bus::kProfileDp && formerProfile <= bus::kProfileUserDefined)
                  ? formerProfile
                  : bus::kProfileDp;
    fallbackIndex = kL2DefaultIndex;
  } else {
    // Other CP types, kCpH1 among them, become MPI and use the profile and index preset above.
    cp = wire::kCpMPI;
  }

  std::memset(&b, 0, wire::kBusSize);
  b.head.size = wire::kBusSize;
  b.MultiMasterNetwork = 1;
  b.L4_Force_Dpt = 1;

  if (type == wire::kTypeZV) {
    b.noSoftEntry = 1;
  } else if (type == wire::kTypeZVPro || type == wire::kTypeZVUsb ||
             type == wire::kTypeUnsupported) {
    b.noSoftEntry = cp == wire::kCpPPI ? 1 : 0;
  }

  const bus::BusTimingRows& rows = bus::BusTimingTable[profile];
  std::size_t index = fallbackIndex;
  // The former rate is kept only if the profile has a row for it. Zero or an unlisted rate takes
  // the fallback, which on MPI is index 3, 187500.
  if (formerRate != 0) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].baudRate == formerRate) {
        index = i;
        break;
      }
    }
  }
  const bus::BusParamSet& row = rows[index];

  b.head.ORPLEX_TYPE = type;
  b.head.cpType = cp;
  b.UseDevPara = 1;
  b.l4TimeoutMs = kDefaultBusTimeoutMs;
  b.TS_ADR = 0;
  b.Busparam = static_cast<std::uint16_t>(profile);
  b.bitRate = row.baudRate;
  // Must be set before TTR, which on the MPI profile is computed from it: (31 + 8) * 256 = 9984.
  b.HIGHEST_ADR = cp == wire::kCpL2 ? kHsaL2 : kHsaOther;
  b.Tslot = row.tslot;
  b.MaxTsdr = row.maxTsdr;
  b.MinTsdr = row.minTsdr;
  b.Tset = row.tset;
  b.Tqui = row.tqui;
  b.tgap = row.gapFactor;
  b.Retries = row.retryLimit;
  // On an MPI bus the token rotation time grows with the highest address.
  b.TTR = profile == bus::kProfileMpi ? (static_cast<std::uint32_t>(b.HIGHEST_ADR) + 8u) * 256u
                                      : row.ttr;
}

void SetRecordDefaults(wire::SetInitData& record) {
  std::uint32_t type = record.head.ORPLEX_TYPE;
  // Type 0 or 7 becomes kTypeZV and so takes the bus layout. LayoutSizeOfType returns the bus size
  // for such values too, so a capacity checked against it is enough.
  if (type == 0 || type > wire::kTypeTSIE) type = wire::kTypeZV;
  std::uint32_t cp = record.head.cpType;
  if (cp == wire::kCpNone || cp > wire::kCpH1) cp = wire::kCpMPI;

  if (type == wire::kTypeTvx) {
    SoftPlcDefaults(record);
    return;
  }
  if (type == wire::kTypeTSIE) {
    StationMapDefaults(record);
    return;
  }
  // The corrected values go back into the head because SetDefaultBusParameters takes them from
  // there.
  record.head.ORPLEX_TYPE = type;
  record.head.cpType = cp;
  // Leaves the whole station list empty as well.
  SetDefaultBusParameters(record);
}

void InitSoftPlcRecord(wire::SetInitData& record) { SoftPlcDefaults(record); }

void InitBusRecord(wire::SetInitData& record) {
  std::memset(&record, 0, wire::kBusSize);
  record.bus.head.size = wire::kBusSize;
  record.bus.MultiMasterNetwork = 1;
  record.bus.L4_Force_Dpt = 1;
}

void InitStationMapRecord(wire::SetInitData& record) { StationMapDefaults(record); }

void ClearStation(wire::StationEntry& station) {
  std::memset(&station, 0, sizeof station);
  station.Port = kDefaultStationPort;
}

void CopyText(char* field, std::size_t capacity, const char* text) {
  if (capacity == 0) return;
  // One byte is reserved for the terminator: capacity 4 cuts "ABCDE" to "ABC". A null text gives
  // an empty field, and bytes after the terminator keep their old content.
  const std::size_t n = text == nullptr ? 0 : strnlen(text, capacity - 1);
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

std::size_t TextLength(const char* field, std::size_t capacity) { return strnlen(field, capacity); }

}  // namespace records
