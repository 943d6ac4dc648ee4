// The plain-function face of the classic adapter client for the configuration
// program and the properties DLL: one client per process, created by the
// first ClassicAdapter_Init and destroyed by the last ClassicAdapter_Exit.
// Callers go on only when ClassicAdapter_Init answered non-zero; without a
// client every operation fails (0 or false; (0, -1) to a progress function).
// No exception leaves these functions.
#pragma once

#include <cstdint>

#include "adapterclients/classic_adapter_client.h"
#include "adapterclients/classic_adapter_protocol.h"
#include "platform/export.h"

namespace adapterclients {

int PLATFORM_STDCALL ClassicAdapter_Init();
void PLATFORM_STDCALL ClassicAdapter_Exit();

int PLATFORM_STDCALL ClassicAdapter_Search(int timeoutMs);
int PLATFORM_STDCALL ClassicAdapter_GetResults(classic::ClassicAdapterRecord* records,
                                               int maximum);
bool PLATFORM_STDCALL ClassicAdapter_SetIpAddress(const classic::ClassicAdapterRecord* record);
// Addresses in network order, ports in host order.
bool PLATFORM_STDCALL ClassicAdapter_Connect(std::uint32_t address, std::uint16_t port);
bool PLATFORM_STDCALL ClassicAdapter_Disconnect();
bool PLATFORM_STDCALL ClassicAdapter_ReadInfo(std::uint32_t address, std::uint16_t port,
                                              classic::ZVAdapterInfo* info);
std::uint16_t PLATFORM_STDCALL ClassicAdapter_htons(std::uint16_t value);
std::uint32_t PLATFORM_STDCALL ClassicAdapter_htonl(std::uint32_t value);

// The baud code goes through toIndex, or the FDL table without one.
bool PLATFORM_STDCALL ClassicAdapter_ReadParas(classic::ZVAdapterParas* record,
                                               std::uint16_t port, BaudCodeToIndex toIndex = nullptr);
bool PLATFORM_STDCALL ClassicAdapter_SaveParas(std::uint32_t address, std::uint16_t port,
                                               const classic::ZVAdapterParas* record,
                                               ClassicProgress progress);
// No name or an empty one means "ZVMPI.E11" beside the program.
bool PLATFORM_STDCALL ClassicAdapter_DownloadFirmware(std::uint32_t address, std::uint16_t port,
                                                      const char* fileName,
                                                      ClassicProgress progress);
bool PLATFORM_STDCALL ClassicAdapter_Restart(std::uint32_t address, std::uint16_t port);
// The first 32 bytes of a firmware file; needs no client.
bool PLATFORM_STDCALL ClassicAdapter_ReadFileHeader(const char* fileName, std::uint8_t* header);

}  // namespace adapterclients
