// The SCP interface of the communication DLL: the exports that the
// engineering software (or any SCP client) calls to open a logical device,
// send request blocks, receive answers and close; plus the diagnosis
// exports. Exported by name with fixed ordinals (OrvixPlexonL4.def).
#pragma once

#include <cstdint>

#include "platform/export.h"

// SCP_get_errno and SCP_Diagnose keep the compiler's default convention,
// caller-cleans (cdecl), as the text of the interface gives them.
extern "C" {

PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_open(const char* deviceName);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_close(std::int32_t handle);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_send(std::int32_t handle, std::uint16_t length,
                                                       void* block);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_receive(std::int32_t handle,
                                                          std::uint16_t timeout,
                                                          std::uint16_t* length,
                                                          std::uint16_t bufferSize, void* buffer);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SetSinecHWndMsg(std::int32_t handle, void* window,
                                                              std::uint32_t message);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SetSinecHWnd(std::int32_t handle, void* window);
PLATFORM_EXPORT std::int32_t SCP_get_errno();
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_openW(const char16_t* logName,
                                                        std::uint64_t value1,
                                                        std::uint64_t value2);
PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL SCP_GetInfo(const char* deviceName,
                                                          const char* ownText, std::int32_t level,
                                                          void* info);
PLATFORM_EXPORT std::int32_t SCP_Diagnose(std::int32_t ignored, const char* ownText,
                                                    const char* deviceName);

}  // extern "C"
