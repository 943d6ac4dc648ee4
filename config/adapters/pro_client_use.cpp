/*
 * Sends the adapter calls through a table of function pointers that g_functions selects. A
 * ProClientUse takes the table at construction, so a later SetProClientFunctions affects only uses
 * made after it, and init and exit of one use come from the same table.
 */
#include "config/adapters/pro_client_use.h"

namespace config {
namespace {

namespace pro = adapterclients::pro;

constexpr ProClientFunctions kOwnClient = {
    &adapterclients::ProAdapter_Init,       &adapterclients::ProAdapter_Exit,
    &adapterclients::ProAdapter_ReadParas,  &adapterclients::ProAdapter_WriteParas,
    &adapterclients::ProAdapter_SetPassword,
};

const ProClientFunctions* g_functions = &kOwnClient;

}  // namespace

// Keeps the pointer, not a copy: the table must outlive each ProClientUse made with it.
void SetProClientFunctions(const ProClientFunctions* functions) {
  g_functions = functions != nullptr ? functions : &kOwnClient;
}

// m_Client is declared before m_Open and so is bound before init is called; 0 and negative results
// count as not open.
ProClientUse::ProClientUse() : m_Client(*g_functions), m_Open(m_Client.init() > 0) {}

ProClientUse::~ProClientUse() {
  if (m_Open) m_Client.exit();
}

int ProClientUse::ReadParas(std::uint32_t address, std::uint16_t port,
                            pro::ProAdapterRecord& record) const {
  return m_Open ? m_Client.readParas(address, port, &record) : pro::kErrUnknownAnswer;
}

int ProClientUse::WriteParas(std::uint32_t address, std::uint16_t port,
                             pro::ProAdapterRecord& record) const {
  return m_Open ? m_Client.writeParas(address, port, &record) : pro::kErrUnknownAnswer;
}

int ProClientUse::SetPassword(std::uint32_t address, std::uint16_t port, const char* oldPassword,
                              const char* newPassword) const {
  return m_Open ? m_Client.setPassword(address, port, oldPassword, newPassword)
                : pro::kErrUnknownAnswer;
}

}  // namespace config
