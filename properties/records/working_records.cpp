#include "properties/records/working_records.h"

#include <cstdint>

namespace records {

namespace {

// Static storage of each layout's size: nothing to allocate (and nothing to
// fail) while the DLL's entry point runs.
std::uint8_t g_SoftPlc[wire::kSoftPlcSize];
std::uint8_t g_Bus[kWorkingBusRecords][wire::kBusSize];
std::uint8_t g_StationMap[wire::kStationMapSize];

wire::SetInitData& AsRecord(std::uint8_t* bytes) {
  return *reinterpret_cast<wire::SetInitData*>(bytes);
}

}  // namespace

void InitWorkingRecords() {
  InitSoftPlcRecord(WorkingSoftPlcRecord());
  for (std::size_t i = 0; i < kWorkingBusRecords; ++i) InitBusRecord(*WorkingBusRecord(i));
  InitStationMapRecord(WorkingStationMapRecord());
}

wire::SetInitData& WorkingSoftPlcRecord() { return AsRecord(g_SoftPlc); }

wire::SetInitData* WorkingBusRecord(std::size_t index) {
  return index < kWorkingBusRecords ? &AsRecord(g_Bus[index]) : nullptr;
}

wire::SetInitData& WorkingStationMapRecord() { return AsRecord(g_StationMap); }

}  // namespace records
