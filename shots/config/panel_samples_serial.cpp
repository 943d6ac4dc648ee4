// The pictures' samples of the serial PC adapter and PPI panels.
#include "params/board_blocks.h"
#include "params/serial_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

// The bus values are written out after the defaults, so the picture does not depend on what the
// defaults hold for them.
void Mpi(config::DeviceEntry& e) {
  params::DefaultParas_S7_MPI_SER(e.block7);
  e.block7.PortNr = 1;
  e.block7.Bus.HSA = 31;
  e.block7.Bus.PGAdr = 2;
  e.block7.Bus.MPIBaud = 187500;
  e.block7.Bus.Profil = 0;
  e.block7.Bus.lTimeOut = 30000;
  e.block7.Bus.ConnTyp = 0;
}

void MpiProjected(config::DeviceEntry& e) {
  Mpi(e);
  // Replaces the 0 that Mpi has just stored, so it has to come after that call.
  e.block7.Bus.ConnTyp = 3;
}

void Ppi(config::DeviceEntry& e) {
  params::DefaultParas_S7_PPI(e.block12);
  e.block12.PortNr = 0;
  e.block12.PGAdr = 1;
}

[[maybe_unused]] const bool kSerialSamples = configtest::AddPanelSamples({
    {"mpi", 7, &Mpi, ""},
    {"mpi-projconn", 7, &MpiProjected, "<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>"},
    {"ppi", 12, &Ppi, ""},
});

}  // namespace
