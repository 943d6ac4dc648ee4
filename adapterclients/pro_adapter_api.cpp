/*
 * Passes plain function calls on to one shared client whose lifetime follows a use count.
 * ProAdapter_Init must succeed before the other calls reach an adapter, and each success needs its
 * own ProAdapter_Exit. An exception caught here becomes 0 or the timeout code, so the caller
 * cannot tell it from an ordinary failure.
 */
#include "adapterclients/pro_adapter_api.h"

#include <memory>

#include "adapterclients/pro_adapter_client.h"

namespace adapterclients {

namespace {

// Plain values without a lock: the callers use the client from their
// user-interface thread only.
std::unique_ptr<ProAdapterClient> g_client;
int g_useCount = 0;

// Without the test, -1 would turn into 4294967295 ms, a wait of about 49 days.
std::uint32_t Ms(int timeoutMs) { return timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0; }

}  // namespace

int PLATFORM_STDCALL ProAdapter_Init() {
  try {
    // The count rises only once the client exists, so a failed call needs no ProAdapter_Exit and
    // the next call tries again.
    if (g_useCount == 0) {
      g_client = ProAdapterClient::Create();
      if (!g_client) return 0;
    }
    return ++g_useCount;
  } catch (...) {
    return 0;
  }
}

void PLATFORM_STDCALL ProAdapter_Exit() {
  // A surplus call must not take the count to -1: the next ProAdapter_Init would find it nonzero
  // and skip creating the client.
  if (g_useCount == 0) return;
  if (--g_useCount == 0) g_client.reset();
}

int PLATFORM_STDCALL ProAdapter_Search(int timeoutMs) {
  if (!g_client) return 0;
  try {
    return g_client->Search(Ms(timeoutMs));
  } catch (...) {
    return 0;
  }
}

int PLATFORM_STDCALL ProAdapter_GetResults(pro::ProAdapterRecord* records, int maximum) {
  if (!g_client) return 0;
  return g_client->GetResults(records, maximum);
}

int PLATFORM_STDCALL ProAdapter_ReadParas(std::uint32_t address, std::uint16_t port,
                                          pro::ProAdapterRecord* record) {
  if (!g_client) return pro::kErrNotInitialised;
  if (record == nullptr) return pro::kErrTimeout;
  try {
    return g_client->ReadParas(address, port, *record);
  } catch (...) {
    return pro::kErrTimeout;
  }
}

int PLATFORM_STDCALL ProAdapter_WriteParas(std::uint32_t address, std::uint16_t port,
                                           pro::ProAdapterRecord* record) {
  if (!g_client) return pro::kErrNotInitialised;
  if (record == nullptr) return pro::kErrTimeout;
  try {
    return g_client->WriteParas(address, port, *record);
  } catch (...) {
    return pro::kErrTimeout;
  }
}

int PLATFORM_STDCALL ProAdapter_SetPassword(std::uint32_t address, std::uint16_t port,
                                            const char* oldPassword, const char* newPassword) {
  if (!g_client) return pro::kErrNotInitialised;
  try {
    return g_client->SetPassword(address, port, oldPassword, newPassword);
  } catch (...) {
    return pro::kErrTimeout;
  }
}

}  // namespace adapterclients
