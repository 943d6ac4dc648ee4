// The device test of the main window's page "test": each device of the
// range is opened, dialled up and initialised through the communication
// library, its bus scanned station by station (order number or MB0, the CPU
// behind a communication processor), and every stage undone in reverse;
// each library call is one protocol line. The page's button runs it.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>

#include "base/result_codes.h"

class wxGenericProgressDialog;

namespace config {

class LibraryFunctionTable;
class wFrmMain;

// The library's text of the code without a trailing line feed, else
// "0x%08x" of the code.
wxString LibraryErrorText(const LibraryFunctionTable& library, trl::Result code);
// The order number of a communication processor: "6GK7", case ignored.
bool IsCpMlfb(const char* text);

// Runs the test for the range the page selects.
void RunDeviceTest(wFrmMain& frame);

class DeviceTestRun {
 public:
  // Called with the progress dialog before each of its updates, with the
  // value to show (tests watch the range and press Cancel through it).
  using ProgressObserver = std::function<void(wxGenericProgressDialog& dialog, int value)>;
  static void SetProgressObserver(ProgressObserver observer);

  DeviceTestRun(wFrmMain& frame, LibraryFunctionTable& library);
  void Run();
  // The station scan of one device; plc 0 to 126 tries only that station.
  void ScanDeviceBus(std::int32_t device, std::int32_t plc, std::int32_t first,
                     wxGenericProgressDialog& progress);

 private:
  // The station the test is limited to from the PLC number field (every
  // station when empty); false after refusing a text that is none.
  bool ReadStation(std::int32_t* plc);
  // The progress dialog's update; false once the user aborted.
  bool Update(wxGenericProgressDialog& progress, int value, const wxString& message = wxString());
  // A protocol line: the call with "...." first, then with its result.
  trl::Result Line(const wxString& call, const std::function<trl::Result()>& run,
                   const std::function<wxString(trl::Result)>& resultText = nullptr);
  void Disconnect(std::int32_t conn);
  void TestDevice(std::int32_t device, std::int32_t plc, std::int32_t first,
                  wxGenericProgressDialog& progress);
  // Searches the racks and slots behind a communication processor.
  void SearchCpu(std::int32_t device, std::int32_t plc, int value, wxGenericProgressDialog& progress);

  wFrmMain& m_Frame;
  LibraryFunctionTable& m_Library;
  bool m_bCancelled = false;
};

}  // namespace config
