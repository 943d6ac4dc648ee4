// The plain-function face of the PRO adapter client for the configuration
// program and the properties DLL: one client per process, created by the
// first ProAdapter_Init and destroyed by the last ProAdapter_Exit. Without a
// client, search and result copy answer 0 and the others
// pro::kErrNotInitialised (-3). No exception leaves these functions.
#pragma once

#include <cstdint>

#include "adapterclients/pro_adapter_protocol.h"
#include "platform/export.h"

namespace adapterclients {

// The new use count (1 on first use), or 0 when the client cannot be created.
int PLATFORM_STDCALL ProAdapter_Init();
// One user less; the last one destroys the client. Nothing without a client.
void PLATFORM_STDCALL ProAdapter_Exit();

int PLATFORM_STDCALL ProAdapter_Search(int timeoutMs);
int PLATFORM_STDCALL ProAdapter_GetResults(pro::ProAdapterRecord* records, int maximum);
// Addresses in network order, ports in host order. A missing record sends
// nothing and answers pro::kErrTimeout.
int PLATFORM_STDCALL ProAdapter_ReadParas(std::uint32_t address, std::uint16_t port,
                                          pro::ProAdapterRecord* record);
int PLATFORM_STDCALL ProAdapter_WriteParas(std::uint32_t address, std::uint16_t port,
                                           pro::ProAdapterRecord* record);
int PLATFORM_STDCALL ProAdapter_SetPassword(std::uint32_t address, std::uint16_t port,
                                            const char* oldPassword, const char* newPassword);

}  // namespace adapterclients
