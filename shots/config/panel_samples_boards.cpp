// The pictures' samples of the Softing, CIF and cifX board panels.
#include "params/board_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

void Softing(config::DeviceEntry& e) {
  params::DefaultParas_S7_SOFTING(e.block5);
  e.block5.BoardNr = 1;
  e.block5.Bus.PGAdr = 0;
}

void Cif(config::DeviceEntry& e) {
  params::DefaultParas_S7_CIF(e.block6);
  e.block6.BoardNr = 1;
}

// The board's own values off: the bus group enabled, profile PPI.
void CifxOwnBus(config::DeviceEntry& e) {
  params::DefaultParas_S7_CIFX(e.block18);
  e.block18.BoardNr = 2;
  e.block18.ChannelNr = 1;
  e.block18.Bus.UseFlashParas = 0;
  e.block18.Bus.Profil = 5;
  e.block18.Bus.MPIBaud = 19200;
}

[[maybe_unused]] const bool kBoardSamples = configtest::AddPanelSamples({
    {"softing", 5, &Softing, ""},
    {"cif", 6, &Cif, ""},
    {"cifx", 18, &CifxOwnBus, "<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>"},
});

}  // namespace
