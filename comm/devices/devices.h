// The device API of the communication kernel: opening a library device builds
// its protocol stack from the device type; the other operations prepare and
// release the device as jobs of its layer 5. Called by the SCP front end.
#pragma once

#include <cstdint>

#include "base/result_codes.h"
#include "comm/jobs/job.h"

namespace comm {

trl::Result TRL_OpenDevice(std::uint32_t devNr);
trl::Result TRL_CloseDevice(std::uint32_t devNr);
trl::Result TRL_DialUp(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal);
trl::Result TRL_InitAdapter(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal);
trl::Result TRL_ExitAdapter(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal);
trl::Result TRL_ExitAdapterIntern(std::uint32_t devNr, std::int32_t timeout,
                                  std::int32_t userVal);
trl::Result TRL_HangUp(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal);
trl::Result TRL_HangUpIntern(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal);
trl::Result TRL_PLCDisconnectIntern(std::uint32_t connNr, std::int32_t timeout,
                                    std::int32_t userVal);
trl::Result TRL_SetDevNotification(std::uint32_t devNr, const JobNotification* notification);

}  // namespace comm
