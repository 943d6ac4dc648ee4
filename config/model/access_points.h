// The PG/PC interface's access points and their protocols, read from the
// engineering software's store: its registry keys, or its XML files when a
// 32-bit program runs on 64-bit Windows. The library function table's
// access point entries lead here; the text tables build the list shown.
#pragma once

#include <cstdint>
#include <string>

namespace config {

// Protocol codes.
inline constexpr std::int32_t kProtocolOther = 0;
inline constexpr std::int32_t kProtocolS7 = 1;
inline constexpr std::int32_t kProtocolPpi = 2;
inline constexpr std::int32_t kProtocolIso = 3;
inline constexpr std::int32_t kProtocolTcpip = 4;
inline constexpr std::int32_t kProtocolUnknown = -1;

// The list: "<access point>\t<logical device>" strings, each NUL-ended, in a
// zeroed buffer; an entry goes in only when it fits with a byte to spare.
// Result: the bytes used, or a library result code (as int32).
std::int32_t GetAccessPointNames(char* buffer, std::int32_t size);
// Protocol code of an access point, or a library result code.
std::int32_t GetAccessPointProtocol(const char* name);

// The two stores; GetAccessPoint* choose one at their first call.
std::int32_t TRL_GetPCCPConnNames_Reg(char* buffer, std::int32_t size);
std::int32_t TRL_GetPCCPProtocol_Reg(const char* name);
std::int32_t TRL_GetPCCPConnNames_XML(char* buffer, std::int32_t size);
std::int32_t TRL_GetPCCPProtocol_XML(const char* name);

// Names in file names: % * / : < > ? become "#" and two lower-case hex
// digits. Decoding also drops the extension.
std::string EncodeAccessPointName(const std::string& name);
std::string DecodeAccessPointFileName(const std::string& fileName);

// Lets the next call choose the store again (tests).
void ResetAccessPointStoreChoice();

}  // namespace config
