// The pictures' samples of the RK512, AS511 and teleservice panels, each
// teleservice page on its own.
#include <cstring>

#include "config/app/tarlin_config_app.h"
#include "config/model/text_tables.h"
#include "params/serial_blocks.h"
#include "params/teleservice_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// Shared by the AT and TAPI samples, so both show the same numbers.
void Numbers(params::TeleserviceNumbers& n) {
  Put(n.OwnNoCountry, "49");
  Put(n.OwnNoCity, "89");
  Put(n.OwnNoLocal, "1234567");
  Put(n.PreNoCountry, "00");
  Put(n.PreNoCity, "0");
  Put(n.CallNoCountry, "43");
  Put(n.CallNoCity, "1");
  Put(n.CallNoLocal, "7654321");
  Put(n.User, "service");
  Put(n.Password, "geheim");
  Put(n.CallBackNo, "0891234567");
}

void TsAt(config::DeviceEntry& e) {
  params::DefaultParas_S7_TS_AT(e.block9);
  Put(e.block9.Init[0], "AT&F");
  Put(e.block9.Init[1], "ATE0V1");
  Numbers(e.block9.Numbers);
}

// Fills the buffer with names that each end in a zero. sizeof counts the literal's closing zero as
// well: 24 + 1 + 11 + 1 gives 37 bytes, which is also the result. A smaller buffer is left
// untouched and 0 is returned.
std::int32_t SampleModems(char* buffer, std::int32_t size) {
  static const char kNames[] = "Standard 56000 bps Modem\0ISDN Line 1";
  if (size < static_cast<std::int32_t>(sizeof kNames)) return 0;
  std::memcpy(buffer, kNames, sizeof kNames);
  return sizeof kNames;
}

// The picture's machine offers two lines (the panel is built after this).
void TsTapi(config::DeviceEntry& e) {
  wxGetApp().Tables()->LoadModems(&SampleModems);
  params::DefaultParas_S7_TS_TAPI(e.block10);
  // The same spelling as the first name in SampleModems, so the chosen modem is one of those
  // offered.
  Put(e.block10.ModemName, "Standard 56000 bps Modem");
  Numbers(e.block10.Numbers);
}

void Rk512(config::DeviceEntry& e) {
  params::DefaultParas_RK(e.block15);
  e.block15.PortNr = 1;
}

void As511(config::DeviceEntry& e) { params::DefaultParas_S5_AS511(e.block14); }

// The four AT rows share one fill function and differ only in the page, 0 to 3. A page number the
// notebook does not have is ignored by the test, which then leaves the selection as it is.
[[maybe_unused]] const bool kTeleserviceSamples = configtest::AddPanelSamples({
    {"ts-at", 9, &TsAt, "", 0},
    {"ts-at-modem", 9, &TsAt, "", 1},
    {"ts-at-location", 9, &TsAt, "", 2},
    {"ts-at-target", 9, &TsAt, "", 3},
    {"ts-tapi", 10, &TsTapi, "", 0},
    {"ts-tapi-modem", 10, &TsTapi, "", 1},
    {"rk512", 15, &Rk512, ""},
    {"as511", 14, &As511, ""},
});

}  // namespace
