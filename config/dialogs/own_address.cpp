#include "config/dialogs/own_address.h"

#include <cstring>

#include "config/frame/control_functions.h"

namespace config {
namespace {
constexpr std::uint32_t kNoAddress = 0;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
}  // namespace

void ShowOwnAddress(wxTextCtrl* field, std::uint32_t address) {
  if (address != kNoAddress && address != kAllOnes) SetCtrlIpAddress(field, address);
}

void ReadOwnAddress(wxTextCtrl* field, std::uint32_t* address) {
  if (address == nullptr) return;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  // The local address fields' reading (see CtrlIpWord): 0.0.0.0 when
  // empty or invalid.
  GetCtrlIpAddress(field, &bytes);
  std::memcpy(address, bytes, sizeof bytes);
}

}  // namespace config
