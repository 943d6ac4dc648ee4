// The properties DLL's working records, one per kind of page: one soft-PLC
// record, eight bus records and one station/mapping record. The DLL's
// start-up sets them up; the pages fill them through the data exports and
// the bus defaults and hand them back to be stored.
#pragma once

#include <cstddef>

#include "properties/records/set_init_data.h"

namespace records {

inline constexpr std::size_t kWorkingBusRecords = 8;

// Gives every working record its start-up state: the soft-PLC and the
// station/mapping defaults, and bus records with only their size and the two
// multi-master flags set.
void InitWorkingRecords();

// Each holds its layout's size in bytes, no more. Process-wide and unlocked,
// as the pages that use them run on the host's user-interface thread.
wire::SetInitData& WorkingSoftPlcRecord();
// Null for an index of kWorkingBusRecords or above.
wire::SetInitData* WorkingBusRecord(std::size_t index);
wire::SetInitData& WorkingStationMapRecord();

}  // namespace records
