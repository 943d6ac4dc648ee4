/*
 * Counts a nonzero ClassicAdapter_Init as open, and only then does the destructor call
 * ClassicAdapter_Exit.
 */
#include "config/adapters/classic_client_use.h"

#include "adapterclients/classic_adapter_api.h"

namespace config {

ClassicClientUse::ClassicClientUse() : m_Open(adapterclients::ClassicAdapter_Init() != 0) {}

ClassicClientUse::~ClassicClientUse() {
  if (m_Open) adapterclients::ClassicAdapter_Exit();
}

}  // namespace config
