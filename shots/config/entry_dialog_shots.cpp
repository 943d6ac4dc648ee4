// Shows each connection entry dialog in each of its layouts on entries of a
// started configuration program and saves a PNG of each into the folder
// $ZUV_SHOTS, one layout per run named by $ZUV_SHOT (without it the names
// are listed); scripts/show-windows entry-dialogs runs it under Xvfb. Not a test.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "config/dialogs/entry_openers.h"
#include "config/model/device_table.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "tests/config/program_start.h"
#include "shots/config/window_shot.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace fs = std::filesystem;
using namespace config;

namespace {

// Starts the program with one device in its list, fills that device's blocks in memory and then
// offers every layout to the shot helper, which lists, skips or photographs it. The program is
// started even when the names are only listed.
TEST(EntryDialogShots, EveryLayout) {
  configtest::AddShotImageHandler();
  testkit::ScratchRoot root("entryshots");
  root.PointKnownFolders();
  TarlinConfigApp& app = wxGetApp();
  ASSERT_TRUE(configtest::StartProgramIn(app, root.path() / "program", root.path() / "para",
                                         "<UseS7200>1</UseS7200><UseS71200>1</UseS71200>"
                                         "<DeviceList>S7_TCPIP</DeviceList>"));
  wxWindow* frame = wxTheApp->GetTopWindow();
  frame->Hide();
  // A reference into the program's table: the dialogs below edit these very entries, so the
  // samples must be in place before the first shot call.
  DeviceEntry& dev = *app.Devices()->GetDeviceEntry(0);

  // Sample contents, so that each picture shows filled fields.
  dev.block1.Projected[1] = {};
  dev.block1.Projected[1].lPlcNr = 2;
  dev.block1.Projected[1].bRemSlotNr = 2;
  dev.block1.Routing[1].lPlcNr = 3;
  dev.block1.Routing[1].dwProjectID = 0x12;
  dev.block1.Routing[1].dwSubnetID = 3;
  // One address byte, so only abAddress[0] is filled.
  dev.block1.Routing[1].nAddressLen = 1;
  dev.block1.Routing[1].abAddress[0] = 4;
  params::S7TcpipConnEntry& tcp = dev.block1.Conn[1];
  tcp.wPlcNr = 2;
  CopyString(tcp.Address, "192.168.0.10", sizeof tcp.Address);
  tcp.bRemSlotNr = 2;
  CopyString(dev.block21.Conn[1].Address, "192.168.0.11", sizeof dev.block21.Conn[1].Address);
  dev.block21.Conn[1].wPlcNr = 3;
  dev.block19.Conn[1].Primary.DevNr = 1;
  dev.block19.Conn[1].Secondary.DevNr = 2;
  dev.block19.Conn[1].Flags = 4;
  params::Rfc1006ConnEntry& rfc = dev.block20.Conn[1];
  CopyString(rfc.Address, "192.168.0.12", sizeof rfc.Address);
  // The length goes with the text, because memcpy brings no terminator: TCP-1 has 5 characters.
  rfc.LenLoc = 5;
  std::memcpy(rfc.Local, "TCP-1", 5);
  // The remote side is given as two raw bytes, not as text.
  rfc.LenRem = 2;
  rfc.Rem[0] = 0x4D;
  rfc.Rem[1] = 0x10;
  params::S5TcpipConnEntry& s5 = dev.block13.Conn[1];
  CopyString(s5.Address, "192.168.0.13", sizeof s5.Address);
  s5.Send.LenLoc = 4;
  std::memcpy(s5.Send.Local, "SEND", 4);

  // One picture per process (ZUV_SHOT names it): a later dialog of the same
  // process is not always on the virtual screen where its rectangle says.
  // Without ZUV_SHOT the names are listed.
  const char* only = std::getenv("ZUV_SHOT");
  // Calls the opener at once or not at all. That is why the openers may capture loop variables and
  // entries by reference, and why changes to an entry between two calls show only in the later
  // picture.
  auto shot = [&](const std::string& name, const std::function<bool()>& opener) {
    if (only == nullptr) {
      std::printf("shot %s\n", name.c_str());
      return;
    }
    if (name != only) return;
    // Must be set up before the opener runs, as the opener blocks in the dialog's modal loop until
    // the driver ends it.
    wxtest::ModalScript script;
    // Photographed from the running modal loop once the window system has
    // mapped and painted it.
    script.driver = [name](wxDialog& d) {
      // The picture is taken later, from inside the modal loop, so name is captured by value. The
      // dialog may be captured by reference, because it stays open until EndModal below.
      configtest::AfterSettling(&d, [&d, name] {
        configtest::SaveWindowShot(d, "entry-", name);
        // Comes after the save, while the window is still on the screen; without it the opener
        // would not return.
        d.EndModal(kEntryResultCancel);
      });
    };
    // The opener's result is not needed; the dialog was ended with the cancel code.
    opener();
  };
  EntryTarget target{"192.168.0.20", 4000, "192.168.0.1"};
  // Four layouts, each flag adding its suffix: s7proj-plc-type-port, s7proj-plc-type,
  // s7proj-plc-port and plain s7proj-plc. They pass no target, unlike the two after them.
  for (bool type : {true, false})
    for (bool port : {true, false})
      shot(std::string("s7proj-plc") + (type ? "-type" : "") + (port ? "-port" : ""), [&] {
        return EditProjectedConn(wxGetApp(), frame, &dev.block1.Projected[1], 1, {type, port, false, false},
                                 nullptr);
      });
  // Shares its entry with the loop above and the MAC layout below; the third flag and the target
  // set it apart.
  shot("s7proj-ip", [&] {
    return EditProjectedConn(wxGetApp(), frame, &dev.block1.Projected[1], 1, {true, true, true, false},
                             &target);
  });
  shot("s7proj-mac", [&] {
    return EditProjectedConn(wxGetApp(), frame, &dev.block1.Projected[1], 1, {false, false, false, true},
                             &target);
  });
  shot("s7proj-connie", [&] { return EditS7ConnIeEntry(wxGetApp(), frame, &dev.block0.Conn[1], 1); });
  // Gives s7route-port and s7route. The MAC layout of the same entry follows on its own, with the
  // last flag in place of the third.
  for (bool port : {true, false})
    shot(std::string("s7route") + (port ? "-port" : ""), [&] {
      return EditRouteEntry(wxGetApp(), frame, &dev.block1.Routing[1], 1, {true, port, true, false}, &target);
    });
  shot("s7route-mac", [&] {
    return EditRouteEntry(wxGetApp(), frame, &dev.block1.Routing[1], 1, {true, false, false, true}, &target);
  });
  for (bool type : {true, false})
    for (bool port : {true, false})
      shot(std::string("s7tcpip") + (type ? "-type" : "") + (port ? "-port" : ""),
           [&] { return EditS7TcpipEntry(wxGetApp(), frame, &tcp, 1, type, port); });
  shot("s7tcpip-pgpc-tcpip",
       [&] { return EditPccpTcpipPlc(wxGetApp(), frame, &dev.block11.PlcTCPIP[1], 1, true); });
  shot("s7tcpip-pgpc-iso", [&] { return EditPccpIsoPlc(wxGetApp(), frame, &dev.block11.PlcISO[1], 1); });
  for (bool port : {true, false})
    shot(std::string("s7tcpiptia") + (port ? "-port" : ""),
         [&] { return EditS7TcpipTiaEntry(wxGetApp(), frame, &dev.block21.Conn[1], 1, port); });
  shot("redconn", [&] { return EditRedConnEntry(wxGetApp(), frame, &dev.block19.Conn[1], 1); });
  // Here both values of passive add a suffix, so the names run from rfc1006-active-port to
  // rfc1006-passive, all four on the same entry.
  for (bool passive : {false, true})
    for (bool port : {true, false})
      shot(std::string("rfc1006") + (passive ? "-passive" : "-active") + (port ? "-port" : ""),
           [&] { return EditRfc1006Entry(wxGetApp(), frame, &rfc, 1, port, passive); });
  shot("s5tcpip-rfc", [&] { return EditS5TcpipEntry(wxGetApp(), frame, &s5, 1); });
  // Set between the two calls because both layouts use the same entry; moved above the first call,
  // it would change that picture too.
  s5.boNoRFC1006 = 1;
  shot("s5tcpip-norfc", [&] { return EditS5TcpipEntry(wxGetApp(), frame, &s5, 1); });
  // wxWidgets deletes a top-level window with a delay, so the pending events are run before the
  // program's data is released.
  frame->Destroy();
  wxtest::ProcessEvents();
  app.ReleaseAll();
}

}  // namespace

// The application object created here is the one the test reaches through wxGetApp.
int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
