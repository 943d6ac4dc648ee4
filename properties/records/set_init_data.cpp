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

void SoftPlcDefaults(SetInitData& record) {
  std::memset(&record, 0, kSoftPlcSize);
  SoftPlcLayout& s = record.softPlc;
  s.head.size = kSoftPlcSize;
  s.head.ORPLEX_TYPE = kTypeTvx;
  s.head.cpType = kCpMPI;
  s.l4TimeoutMs = kDefaultTimeoutMs;
  s.memberSlots = kMemberSlots;
  s.members[0].mpiAddress = kDefaultMemberMpiAddress;
  CopyText(s.members[0].ipAddress, kTextChars, kDefaultMemberAddress);
}

void StationMapDefaults(SetInitData& record) {
  std::memset(&record, 0, kStationMapSize);
  StationMapLayout& m = record.stationMap;
  m.head.size = kStationMapSize;
  m.head.ORPLEX_TYPE = kTypeTSIE;
  m.head.cpType = kCpH1;
  m.timeoutMs = kDefaultTimeoutMs;
}

}  // namespace

std::uint32_t LayoutSizeOfType(std::uint32_t type) {
  if (type == kTypeTvx) return kSoftPlcSize;
  if (type == kTypeTSIE) return kStationMapSize;
  return kBusSize;
}

void SetDefaultBusParameters(SetInitData& record) {
  BusLayout& b = record.bus;
  const std::uint32_t type = b.head.ORPLEX_TYPE;
  std::uint32_t cp = b.head.cpType;
  const std::uint32_t formerProfile = b.Busparam;
  const std::uint32_t formerRate = b.bitRate;

  std::uint32_t profile = bus::kProfileMpi;
  std::size_t fallbackIndex = kMpiDefaultIndex;
  if (cp == kCpPPI) {
    profile = bus::kProfilePpi;
    fallbackIndex = kPpiDefaultIndex;
  } else if (cp == kCpMPI) {
    profile = bus::kProfileMpi;
  } else if (cp == kCpL2) {
    profile = (formerProfile >= bus::kProfileDp && formerProfile <= bus::kProfileUserDefined)
                  ? formerProfile
                  : bus::kProfileDp;
    fallbackIndex = kL2DefaultIndex;
  } else {
    cp = kCpMPI;
  }

  std::memset(&b, 0, kBusSize);
  b.head.size = kBusSize;
  b.MultiMasterNetwork = 1;
  b.L4_Force_Dpt = 1;

  if (type == kTypeZV) {
    b.noSoftEntry = 1;
  } else if (type == kTypeZVPro || type == kTypeZVUsb || type == kTypeUnsupported) {
    b.noSoftEntry = cp == kCpPPI ? 1 : 0;
  }

  const bus::BusTimingRows& rows = bus::BusTimingTable[profile];
  std::size_t index = fallbackIndex;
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
  b.HIGHEST_ADR = cp == kCpL2 ? kHsaL2 : kHsaOther;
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

void SetRecordDefaults(SetInitData& record) {
  std::uint32_t type = record.head.ORPLEX_TYPE;
  if (type == 0 || type > kTypeTSIE) type = kTypeZV;
  std::uint32_t cp = record.head.cpType;
  if (cp == kCpNone || cp > kCpH1) cp = kCpMPI;

  if (type == kTypeTvx) {
    SoftPlcDefaults(record);
    return;
  }
  if (type == kTypeTSIE) {
    StationMapDefaults(record);
    return;
  }
  record.head.ORPLEX_TYPE = type;
  record.head.cpType = cp;
  // Leaves the whole station list empty as well.
  SetDefaultBusParameters(record);
}

void InitSoftPlcRecord(SetInitData& record) { SoftPlcDefaults(record); }

void InitBusRecord(SetInitData& record) {
  std::memset(&record, 0, kBusSize);
  record.bus.head.size = kBusSize;
  record.bus.MultiMasterNetwork = 1;
  record.bus.L4_Force_Dpt = 1;
}

void InitStationMapRecord(SetInitData& record) { StationMapDefaults(record); }

void ClearStation(StationEntry& station) {
  std::memset(&station, 0, sizeof station);
  station.Port = kDefaultStationPort;
}

void CopyText(char* field, std::size_t capacity, const char* text) {
  if (capacity == 0) return;
  const std::size_t n = text == nullptr ? 0 : strnlen(text, capacity - 1);
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

std::size_t TextLength(const char* field, std::size_t capacity) { return strnlen(field, capacity); }

}  // namespace records
