/*
 * Forwards plain function calls to one shared client object and turns exceptions into failure
 * values. ClassicAdapter_Init and ClassicAdapter_Exit count the users and so decide how long
 * g_client lives; the operations between them look it up at each call. The byte-order functions
 * and ClassicAdapter_ReadFileHeader work without it.
 */
#include "adapterclients/classic_adapter_api.h"

#include <memory>

#include <cstring>

#include "base/byte_order.h"

namespace adapterclients {

namespace {

// Plain values without a lock: the callers use the client from their
// user-interface thread only.
std::unique_ptr<ClassicAdapterClient> g_client;
// Calls of ClassicAdapter_Init not yet matched by ClassicAdapter_Exit. g_client is set exactly
// while this is above 0.
int g_useCount = 0;

// Negative time-outs become 0; a bare cast would turn -1 into 4294967295 ms.
std::uint32_t Ms(int timeoutMs) { return timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0; }

void Failed(ClassicProgress progress) {
  if (progress != nullptr) progress(0, -1);
}

}  // namespace

// Answers the new count: 1 for the first user, 2 for the second. When creation fails the count
// stays 0, so a later call tries again.
int PLATFORM_STDCALL ClassicAdapter_Init() {
  try {
    if (g_useCount == 0) {
      g_client = ClassicAdapterClient::Create();
      if (!g_client) return 0;
    }
    return ++g_useCount;
  } catch (...) {
    return 0;
  }
}

// After two calls of ClassicAdapter_Init the first exit leaves the client in place and the second
// destroys it. Surplus calls are ignored, which keeps the count from going negative.
void PLATFORM_STDCALL ClassicAdapter_Exit() {
  if (g_useCount == 0) return;
  if (--g_useCount == 0) g_client.reset();
}

int PLATFORM_STDCALL ClassicAdapter_Search(int timeoutMs) {
  if (!g_client) return 0;
  try {
    return g_client->Search(Ms(timeoutMs));
  } catch (...) {
    return 0;
  }
}

// Needs no try block: the client copies finished records into the caller's memory and allocates
// nothing.
int PLATFORM_STDCALL ClassicAdapter_GetResults(classic::ClassicAdapterRecord* records,
                                               int maximum) {
  if (!g_client) return 0;
  return g_client->GetResults(records, maximum);
}

bool PLATFORM_STDCALL ClassicAdapter_SetIpAddress(const classic::ClassicAdapterRecord* record) {
  if (!g_client || record == nullptr) return false;
  try {
    return g_client->SetIpAddress(*record);
  } catch (...) {
    return false;
  }
}

bool PLATFORM_STDCALL ClassicAdapter_Connect(std::uint32_t address, std::uint16_t port) {
  if (!g_client) return false;
  try {
    return g_client->Connect(address, port);
  } catch (...) {
    return false;
  }
}

// Without a client there is no connection, so the wanted state already holds and the answer is
// true.
bool PLATFORM_STDCALL ClassicAdapter_Disconnect() {
  if (!g_client) return true;
  return g_client->Disconnect();
}

bool PLATFORM_STDCALL ClassicAdapter_ReadInfo(std::uint32_t address, std::uint16_t port,
                                              classic::ZVAdapterInfo* info) {
  if (!g_client || info == nullptr) return false;
  try {
    return g_client->ReadInfo(address, port, *info);
  } catch (...) {
    return false;
  }
}

// Stores the high byte first and reads the two bytes back as an integer. On a little-endian
// machine 0x1234 becomes 0x3412. No socket table is involved, so it works before
// ClassicAdapter_Init.
std::uint16_t PLATFORM_STDCALL ClassicAdapter_htons(std::uint16_t value) {
  std::uint8_t b[2];
  bytes::StoreBE16(b, value);
  std::uint16_t out;
  std::memcpy(&out, b, 2);
  return out;
}

std::uint32_t PLATFORM_STDCALL ClassicAdapter_htonl(std::uint32_t value) {
  std::uint8_t b[4];
  bytes::StoreBE32(b, value);
  std::uint32_t out;
  std::memcpy(&out, b, 4);
  return out;
}

bool PLATFORM_STDCALL ClassicAdapter_ReadParas(classic::ZVAdapterParas* record,
                                               std::uint16_t port, BaudCodeToIndex toIndex) {
  if (!g_client || record == nullptr) return false;
  try {
    return g_client->ReadParas(*record, port, toIndex);
  } catch (...) {
    return false;
  }
}

bool PLATFORM_STDCALL ClassicAdapter_SaveParas(std::uint32_t address, std::uint16_t port,
                                               const classic::ZVAdapterParas* record,
                                               ClassicProgress progress) {
  if (!g_client || record == nullptr) {
    Failed(progress);
    return false;
  }
  try {
    // When the client answers false it has already reported (0, -1) itself; only a missing client
    // or an exception is reported from here. ClassicAdapter_DownloadFirmware divides the work in
    // the same way.
    return g_client->SaveParas(address, port, *record, progress);
  } catch (...) {
    Failed(progress);
    return false;
  }
}

bool PLATFORM_STDCALL ClassicAdapter_DownloadFirmware(std::uint32_t address, std::uint16_t port,
                                                      const char* fileName,
                                                      ClassicProgress progress) {
  if (!g_client) {
    Failed(progress);
    return false;
  }
  try {
    return g_client->DownloadFirmware(address, port, fileName, progress);
  } catch (...) {
    Failed(progress);
    return false;
  }
}

bool PLATFORM_STDCALL ClassicAdapter_Restart(std::uint32_t address, std::uint16_t port) {
  if (!g_client) return false;
  try {
    return g_client->Restart(address, port);
  } catch (...) {
    return false;
  }
}

// Calls a static method that catches its own exceptions, so neither a client nor a try block is
// needed.
bool PLATFORM_STDCALL ClassicAdapter_ReadFileHeader(const char* fileName, std::uint8_t* header) {
  return ClassicAdapterClient::ReadFileHeader(fileName, header);
}

}  // namespace adapterclients
