// The three fixed conversions from a bus rate to the codes that adapters and
// boards expect in their bus-parameter telegrams; used by the FDL layer-3
// family, the PRO adapter, the serial adapter and the first-generation
// adapter layer.
#pragma once

#include <cstdint>

// Bit/s to the adapter baud code of the PRO and serial adapters' bus
// parameters; 2 for any rate not in the table.
std::int32_t RateToAdapterBaudCode(std::int32_t bitsPerSecond);

// Bit/s to the FDL baud code; 3 for any rate not in the table.
std::int32_t RateToFdlBaudCode(std::int32_t bitsPerSecond);

// Index into the bus timing table to the FDL baud code; -1 for any other
// index.
std::int32_t BaudIndexToFdlBaudCode(std::int32_t baudIndex);
