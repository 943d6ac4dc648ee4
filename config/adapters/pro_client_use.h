// One use of the PRO adapter client: opened (ProAdapter_Init) for the
// lifetime of the object and closed (ProAdapter_Exit) at its end, so that
// every path out of an adapter operation closes it; the adapter calls go
// through it. The PRO adapter dialogs hold one around each adapter call;
// tests put their own client functions in place to see the calls made.
#pragma once

#include <cstdint>

#include "adapterclients/pro_adapter_api.h"

namespace config {

// The client's plain functions as the dialogs call them.
struct ProClientFunctions {
  decltype(&adapterclients::ProAdapter_Init) init;
  decltype(&adapterclients::ProAdapter_Exit) exit;
  decltype(&adapterclients::ProAdapter_ReadParas) readParas;
  decltype(&adapterclients::ProAdapter_WriteParas) writeParas;
  decltype(&adapterclients::ProAdapter_SetPassword) setPassword;
};

// Replaces the client's functions (null: the client's own again).
void SetProClientFunctions(const ProClientFunctions* functions);

class ProClientUse {
 public:
  ProClientUse();
  ~ProClientUse();
  ProClientUse(const ProClientUse&) = delete;
  ProClientUse& operator=(const ProClientUse&) = delete;

  // False when the client could not be opened: the calls below then answer
  // kErrUnknownAnswer without reaching it.
  bool IsOpen() const { return m_Open; }

  // Addresses in network order, ports in host order.
  int ReadParas(std::uint32_t address, std::uint16_t port,
                adapterclients::pro::ProAdapterRecord& record) const;
  int WriteParas(std::uint32_t address, std::uint16_t port,
                 adapterclients::pro::ProAdapterRecord& record) const;
  int SetPassword(std::uint32_t address, std::uint16_t port, const char* oldPassword,
                  const char* newPassword) const;

 private:
  const ProClientFunctions& m_Client;
  bool m_Open = false;
};

}  // namespace config
