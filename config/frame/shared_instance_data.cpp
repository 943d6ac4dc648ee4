/*
 * Constructs the object by passing the given name on to m_Counter.
 */
#include "config/frame/shared_instance_data.h"

namespace config {

SharedInstanceData::SharedInstanceData(const std::string& name) : m_Counter(name) {}

}  // namespace config
