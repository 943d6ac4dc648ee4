#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"
#include "config/panels/wdlg_rk512.h"
#include "config/panels/wdlg_s5_as511.h"
#include "config/panels/wdlg_ts_at.h"
#include "config/panels/wdlg_ts_tapi.h"

namespace config {
namespace {

constexpr std::int32_t kTypeTsAt = 9;
constexpr std::int32_t kTypeTsTapi = 10;
constexpr std::int32_t kTypeS5As511 = 14;
constexpr std::int32_t kTypeRk512 = 15;

}  // namespace

void InstallPanels() {
  SetPanelConstructor(kTypeTsAt, &ConstructPanel<wDlgTsAT>);
  SetPanelConstructor(kTypeTsTapi, &ConstructPanel<wDlgTsTAPI>);
  SetPanelConstructor(kTypeS5As511, &ConstructPanel<wDlgS5As511>);
  SetPanelConstructor(kTypeRk512, &ConstructPanel<wDlgRK512>);
}

}  // namespace config
