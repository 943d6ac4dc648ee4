// The working copy of each interface type's settings sheet: the record that
// the builder reads, the pages edit in place and the builder writes after
// OK. Shared by the sheet builders, the page procedures and the tests.
#pragma once

#include <cstdint>

#include "properties/records/set_init_data.h"

namespace props {

// The type's working copy (the soft-PLC record for Tvx, a bus record for
// the others); null for a type without settings sheet.
wire::SetInitData* SettingsCopy(std::uint32_t type);

}  // namespace props
