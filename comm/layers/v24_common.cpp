#include "comm/layers/v24_common.h"

namespace comm {

V24Common::~V24Common() = default;

}  // namespace comm
