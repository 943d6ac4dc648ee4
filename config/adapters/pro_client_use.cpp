#include "config/adapters/pro_client_use.h"

#include "adapterclients/pro_adapter_api.h"

namespace config {

ProClientUse::ProClientUse() : m_Open(adapterclients::ProAdapter_Init() > 0) {}

ProClientUse::~ProClientUse() {
  if (m_Open) adapterclients::ProAdapter_Exit();
}

}  // namespace config
