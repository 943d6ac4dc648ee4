/*
 * Encodes a typed password through a local buffer, so that the settings field changes only once
 * the utility has reported success.
 */
#include "config/model/opc_password.h"

#include <algorithm>
#include <cstring>

#include "config/model/opc_utility.h"
#include "params/device_slots.h"

namespace config {

void WipeText(std::string& text) {
  // The wipe comes first, since clear() only resets the length and would leave the characters in
  // memory.
  if (!text.empty()) Paras_Wipe(text.data(), text.size());
  text.clear();
}

bool EncodeOpcPassword(OpcUtility& utility, OpcPasswordKind kind, std::string& typed,
                       char (&field)[kOpcPathSize]) {
  char plain[kOpcPathSize] = {};
  char encoded[kOpcPathSize] = {};
  // At most 259 characters are copied, so the zeroed buffer keeps its terminator.
  std::memcpy(plain, typed.data(), std::min(typed.size(), sizeof plain - 1));
  WipeText(typed);
  const std::int32_t r = kind == OpcPasswordKind::Web
                             ? utility.EncodeWebPassword(plain, encoded, sizeof encoded)
                             : utility.EncodeTunnelPassword(plain, encoded, sizeof encoded);
  Paras_Wipe(plain, sizeof plain);
  encoded[sizeof encoded - 1] = '\0';
  const bool ok = r == 0;
  if (ok) std::memcpy(field, encoded, sizeof field);
  Paras_Wipe(encoded, sizeof encoded);
  return ok;
}

}  // namespace config
