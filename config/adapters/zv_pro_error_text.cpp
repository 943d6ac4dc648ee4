/*
 * Turns a result code of the PRO adapter client into text for the user, through a fixed table of
 * catalogue keys with a hexadecimal fallback.
 */
#include "config/adapters/zv_pro_error_text.h"

#include "adapterclients/pro_adapter_protocol.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

namespace pro = adapterclients::pro;

struct CodeKey {
  int code;
  const char* key;
};

constexpr CodeKey kCodeKeys[] = {
    {pro::kErrFlashing, "zvpro_err_zvp_flashing"},
    {pro::kErrBusy, "zvpro_err_zvp_busy"},
    {pro::kErrTimeOver, "zvpro_err_zvp_time_over"},
    {pro::kErrWrongPassword, "zvpro_err_zvp_wr_pwd"},
    {pro::kErrWrongLength, "zvpro_err_zvp_wr_len"},
    {pro::kErrWrongSerial, "zvpro_err_zvp_wr_serial"},
    {pro::kErrNotInitialised, "zvpro_err_zvp_notinit"},
    {pro::kErrTimeout, "zvpro_err_zvp_timeout"},
    {pro::kErrUnknownAnswer, "zvpro_err_zvp_unknown"},
};

}  // namespace

const char* ZVProErrorKey(int code) {
  // A linear search; the first entry with the code wins, and null tells the caller that there is
  // no key.
  for (const CodeKey& c : kCodeKeys)
    if (c.code == code) return c.key;
  return nullptr;
}

wxString ZVProErrorText(int code) {
  if (const char* key = ZVProErrorKey(code)) return Tr(key);
  // The cast gives %X the unsigned value it expects: -1 becomes "Error FFFFFFFF".
  return wxString::Format("Error %08X", static_cast<unsigned>(code));
}

}  // namespace config
