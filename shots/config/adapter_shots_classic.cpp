// The classic adapter dialogs' pictures: the address dialog for an adapter
// in another subnet, and the parameter dialog read from a simulated adapter
// of each kind on a loopback address of its own.
#include <memory>
#include <string>
#include <vector>

#include "config/adapters/wdlg_zv_adr.h"
#include "config/adapters/wdlg_zv_para.h"
#include "config/app/tarlin_config_app.h"
#include "shots/config/adapter_shots.h"
#include "tests/properties/simulated_adapters.h"

namespace {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// The simulated adapters live as long as the picture program.
std::vector<std::unique_ptr<sim::ClassicAdapterSim>>& Adapters() {
  static std::vector<std::unique_ptr<sim::ClassicAdapterSim>> adapters;
  return adapters;
}

std::string DeviceType(const char* type, const char* version) {
  std::string text(type);
  text.resize(8, '\0');
  return text + version;
}

wxDialog* MakeAddress(wxWindow* parent) {
  auto* d = new config::wDlgZVAdr(wxGetApp(), parent, 1, "zuvalon_eigenschaften", wxDefaultPosition,
                                  wxDefaultSize, kDialogStyle);
  d->m_IpAddress = sim::ParseAddress("192.168.1.30");
  return d;
}

wxDialog* MakePara(wxWindow* parent, const char* type, const char* version, bool autodetect) {
  sim::ClassicSimAdapter a;
  a.deviceType = DeviceType(type, version);
  a.subnetMask = sim::ParseAddress("255.255.255.0");
  a.gateway = sim::ParseAddress("127.0.0.1");
  a.bus.hsa = 31;
  a.bus.fdlAddress = 2;
  Adapters().push_back(props_test::StartLiteOnLoopback({a}));
  auto* d = new config::wDlgZVPara(wxGetApp(), parent, 1, "zuvalon_eigenschaften", wxDefaultPosition,
                                   wxDefaultSize, kDialogStyle);
  d->m_bOpenedForZV = true;
  d->m_bOpenedForZV50 = true;
  if (Adapters().back() != nullptr) d->ReadAdapter(Adapters().back()->Adapter(0).ipAddress);
  if (autodetect) d->m_Paras.busBlock.baudIndex |= config::kAutodetectBit;
  return d;
}

wxDialog* MakeParaFirst(wxWindow* parent) { return MakePara(parent, "ZV-MPI", "V1.050", false); }
wxDialog* MakePara50(wxWindow* parent) { return MakePara(parent, "ZV50", "V2.010", true); }

[[maybe_unused]] const bool kClassicShots = configtest::AddAdapterShots({
    {"zv-address", &MakeAddress},
    {"zv-para", &MakeParaFirst},
    {"zv50-para", &MakePara50},
});

}  // namespace
