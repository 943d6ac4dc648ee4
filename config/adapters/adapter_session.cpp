/*
 * Chooses the Init and Exit functions by m_Kind, so that both go to the same client; an Init that
 * returns 0 gets no Exit.
 */
#include "config/adapters/adapter_session.h"

#include "adapterclients/classic_adapter_api.h"
#include "adapterclients/pro_adapter_api.h"

namespace config {

AdapterSession::AdapterSession(AdapterClientKind kind)
    : m_Kind(kind),
      m_Open((kind == AdapterClientKind::Pro ? adapterclients::ProAdapter_Init()
                                             : adapterclients::ClassicAdapter_Init()) != 0) {}

AdapterSession::~AdapterSession() {
  if (!m_Open) return;
  if (m_Kind == AdapterClientKind::Pro) adapterclients::ProAdapter_Exit();
  else adapterclients::ClassicAdapter_Exit();
}

}  // namespace config
