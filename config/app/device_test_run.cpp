/*
 * Tests devices through the communication library, writing protocol lines and result rows to the
 * main window. RunDeviceTest checks that the library has the needed entries, because the run
 * itself calls them unchecked. Run settles the device range and the optional single station,
 * TestDevice opens and closes the stages of one device, ScanDeviceBus connects to its stations,
 * and SearchCpu looks behind a communication processor. They share the m_bCancelled flag: once
 * set, no new stage or station is begun, while the stages and connections already open are still
 * undone.
 */
#include "config/app/device_test_run.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>
#include <string>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/model/device_table.h"
#include "config/model/library_function_table.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "config/app/wfrm_main.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kStations = 127;      // addresses 0 to 126
constexpr int kLifelistSize = 128;  // one status byte per address
constexpr std::uint8_t kNoStation = 16;
constexpr std::uint8_t kPresent = 0;
constexpr std::uint8_t kChosen = 48;
constexpr trl::Result kNoLifelist = 0xFFF0000A;
constexpr std::int32_t kWait = 1;
constexpr std::int32_t kUser = 0;
constexpr std::int32_t kHasMlfb = 1;
constexpr std::size_t kMlfbSize = 24;
constexpr int kRacks = 8;
constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 31;
constexpr int kSlotPauseMs = 50;
// Lies outside 0 to 126, so ScanDeviceBus does not narrow the scan to one station.
constexpr std::int32_t kAllStations = -1;
// The station a test may be limited to.
constexpr NumberRange kStationRange{0, kStations - 1};
constexpr std::int32_t kNoType = -1;
constexpr const char* kCpPrefix = "6GK7";
constexpr const char* kCpuPrefix = "6ES7";
constexpr int kCancelButtonId = 5101;

// One observer shared by all runs, created at the first call; it stays empty until
// SetProgressObserver fills it.
DeviceTestRun::ProgressObserver& Observer() {
  static DeviceTestRun::ProgressObserver observer;
  return observer;
}

// The length check comes first, so a text shorter than the prefix never matches: "6GK" fails
// against "6GK7", while "6gk7 343" passes.
bool StartsWithNoCase(const char* text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text != nullptr && strnlen(text, n) == n && wxString(text, n).IsSameAs(prefix, false);
}

// Stops at the first zero byte or at the buffer's end, so an order number filling all 24 bytes
// needs no terminator.
std::string MlfbText(const char (&buffer)[kMlfbSize]) {
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Lists the addresses that are not marked as empty, with those of status 0 in brackets. Status 0
// at address 2 and 48 at address 5, with 16 everywhere else, gives "[2] 5 "; a list without
// stations gives "-".
wxString LifelistText(const std::uint8_t (&list)[kLifelistSize]) {
  wxString text;
  for (int a = 0; a < kStations; ++a) {
    if (list[a] == kNoStation) continue;
    text += list[a] == kPresent ? wxString::Format("[%d] ", a) : wxString::Format("%d ", a);
  }
  return text.empty() ? wxString("-") : text;
}

}  // namespace

wxString LibraryErrorText(const LibraryFunctionTable& library, trl::Result code) {
  const std::string text = library.ErrorText(code);
  if (!text.empty()) return FromNarrow(text);
  return wxString::Format("0x%08x", code);
}

bool IsCpMlfb(const char* text) { return StartsWithNoCase(text, kCpPrefix); }

void DeviceTestRun::SetProgressObserver(ProgressObserver observer) {
  Observer() = std::move(observer);
}

DeviceTestRun::DeviceTestRun(wFrmMain& frame, LibraryFunctionTable& library)
    : m_Frame(frame), m_Library(library) {}

void RunDeviceTest(wFrmMain& frame) {
  const LibraryFunctionTable* library = frame.App().Library();
  // Every entry the test calls; a library that lacks one is not run.
  if (library == nullptr || !library->IsLibraryBound() || library->GetDevType == nullptr ||
      library->OpenDevice == nullptr || library->CloseDevice == nullptr ||
      library->DialUp == nullptr || library->HangUp == nullptr || library->InitAdapter == nullptr ||
      library->ExitAdapter == nullptr || library->GetLifelist == nullptr ||
      library->PLCConnect == nullptr || library->PLCConnectEx == nullptr ||
      library->PLCDisconnect == nullptr || library->ReadMLFBNr == nullptr ||
      library->ReadFlagBytes == nullptr || library->HasFunc == nullptr)
    return;
  DeviceTestRun(frame, *frame.App().Library()).Run();
}

bool DeviceTestRun::Update(wxGenericProgressDialog& progress, int value, const wxString& message) {
  // Cancelling is final for the run: after it the dialog is not updated again, and every later
  // call returns false at once. An empty message leaves the dialog's text as it is.
  if (m_bCancelled) return false;
  if (Observer()) Observer()(progress, value);
  if (!progress.Update(value, message)) m_bCancelled = true;
  return !m_bCancelled;
}

trl::Result DeviceTestRun::Line(const wxString& call, const std::function<trl::Result()>& run,
                                const std::function<wxString(trl::Result)>& resultText) {
  // The provisional line is written before the call, so the user sees which call a long wait
  // belongs to. The value AddStatusLine stores in start is then handed to ReplaceStatusLine to put
  // the result in its place.
  long start = 0;
  m_Frame.AddStatusLine(call + " : ....", &start, nullptr);
  // The call finishes before resultText is invoked, so a result callback may read the buffers that
  // the call has filled.
  const trl::Result r = run();
  m_Frame.ReplaceStatusLine(call + " : " + (resultText ? resultText(r) : LibraryErrorText(m_Library, r)),
                            start, nullptr);
  return r;
}

void DeviceTestRun::Disconnect(std::int32_t conn) {
  Line(wxString::Format("TRL_PLCDisconnect( ConnNr=0x%x, boWait=true )", conn),
       [&] { return m_Library.PLCDisconnect(conn, kWait, kUser); });
}

bool DeviceTestRun::ReadStation(std::int32_t* plc) {
  wxTextCtrl* field = m_Frame.TestPlcField();
  if (field == nullptr) return true;
  // An empty field tests every station; any other text is one station's
  // number, or refused naming the stations there are.
  if (wxString(field->GetValue()).Trim().Trim(false).empty()) return true;
  // On success the value is within 0 to 126. On refusal *plc is left untouched and the caller
  // gives up the run.
  std::int64_t value = kAllStations;
  if (!CheckNumberField(&m_Frame, field,
                        FieldLabelText(m_Frame.FindWindow(wFrmMain::ID_TEST_PLC_LABEL)),
                        kStationRange, NumberReading::Whole, false, &value))
    return false;
  *plc = static_cast<std::int32_t>(value);
  return true;
}

void DeviceTestRun::Run() {
  TarlinConfigApp& app = m_Frame.App();
  DeviceTable* devices = app.Devices();
  if (devices == nullptr) return;
  const int entry = m_Frame.TestDeviceEntry();
  std::int32_t first = 0;
  std::int32_t last = devices->GetDeviceCount() - 1;
  std::int32_t plc = kAllStations;
  // Entry 0 stands for all devices and entry n for device n - 1, so entry 3 tests only device 2.
  // The station field is read only for a single device; a run over all devices tries every
  // station.
  if (entry > 0) {
    first = last = entry - 1;
    // Refused before the save question: the user mends the field first.
    if (!ReadStation(&plc)) return;
  }
  // Yes writes the changed devices before the test, No goes on without writing them, and Cancel
  // ends the run before the old results are cleared.
  if (devices->IsDevicesChanged()) {
    const int answer = AskQuestion(&m_Frame, Tr("question_save_devparas"),
                                   Tr("msg_caption_question"), wxYES_NO | wxCANCEL | wxICON_QUESTION);
    if (answer == wxID_CANCEL) return;
    if (answer == wxID_YES) devices->WriteChangedDevices();
  }
  m_Frame.ClearTestResults();
  // Without devices last is -1 and the count becomes 0, so the loop below does not run.
  const int count = last >= first ? last - first + 1 : 0;
  // The toolkit's own dialog, on every system: the native one of Windows
  // has no button to label, its Cancel speaks the system's language.
  wxGenericProgressDialog progress(Tr("msg_caption_devicetest"), wxEmptyString, count * kStations,
                            &m_Frame, wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  if (auto* cancel = dynamic_cast<wxButton*>(progress.FindWindow(kCancelButtonId)))
    cancel->SetLabel(Tr("abbrechen"));
  wxBeginBusyCursor();
  const wxString device = Tr("msg_devicetest") + " " + Tr("dtest_listhdr_device");
  for (std::int32_t d = first; d <= last; ++d) {
    // Leaves the loop with break instead of return, so that the busy cursor is ended below.
    if (!Update(progress, (d - first) * kStations, wxString::Format("%s %d", device, d))) break;
    if (m_Library.GetDevType(d) == kNoType) continue;
    TestDevice(d, plc, first, progress);
  }
  wxEndBusyCursor();
}

void DeviceTestRun::TestDevice(std::int32_t d, std::int32_t plc, std::int32_t first,
                               wxGenericProgressDialog& progress) {
  // Each device takes 127 steps of the progress range. With first = 0, device 2 starts at 254 and
  // its station 5 shows 259; the highest value stays one below the range's end, so the auto-hide
  // does not trigger during the test.
  const int value = (d - first) * kStations;
  auto stage = [&](const char* name, FnDeviceWait fn) {
    return Line(wxString::Format("%s( DevNr=%d, boWait=true )", name, d),
                [&] { return fn(d, kWait, kUser); });
  };
  // A device that does not open has nothing to undo, so it is left without a closing call.
  if (Line(wxString::Format("TRL_OpenDevice( DevNr=%d )", d),
           [&] { return m_Library.OpenDevice(d); }) != trl::TRL40_SUCCESS)
    return;
  // The nesting keeps the undo order: a stage is undone only if it succeeded, and innermost first.
  // If the user cancels after the dial-up, the adapter is not initialised, but the hang-up and the
  // close still run.
  if (Update(progress, value) && stage("TRL_DialUp", m_Library.DialUp) == trl::TRL40_SUCCESS) {
    if (Update(progress, value) &&
        stage("TRL_InitAdapter", m_Library.InitAdapter) == trl::TRL40_SUCCESS) {
      if (Update(progress, value)) ScanDeviceBus(d, plc, first, progress);
      stage("TRL_ExitAdapter", m_Library.ExitAdapter);
    }
    stage("TRL_HangUp", m_Library.HangUp);
  }
  Line(wxString::Format("TRL_CloseDevice( DevNr=%d )", d), [&] { return m_Library.CloseDevice(d); });
}

void DeviceTestRun::ScanDeviceBus(std::int32_t d, std::int32_t plc, std::int32_t first,
                                  wxGenericProgressDialog& progress) {
  // Zeroed before the call, and captured by reference so that the result callback shows the list
  // the library has filled.
  std::uint8_t list[kLifelistSize] = {};
  const trl::Result lr = Line(
      wxString::Format("TRL_GetLifeList( DevNr=%d, List, boWait=true )", d),
      [&] { return m_Library.GetLifelist(d, list, kWait, kUser); },
      [&](trl::Result r) {
        return r == trl::TRL40_SUCCESS ? LifelistText(list) : LibraryErrorText(m_Library, r);
      });
  if (lr != trl::TRL40_SUCCESS) {
    // These two results mean only that no list is to be had, so the scan goes on with every
    // address; any other failure ends the scan of this device.
    if (lr != trl::TRL40_FUNC_NOT_IMPLEMENTED && lr != kNoLifelist) return;
    std::memset(list, kPresent, sizeof list);  // every address is tried
  }
  // Replaces the list by the one chosen station, which is therefore tried even when the library
  // did not report it. The protocol line above still shows the list as it was read.
  if (plc >= 0 && plc < kStations) {
    std::memset(list, kNoStation, sizeof list);
    list[plc] = kChosen;
  }
  const wxString station = Tr("msg_devicetest") + " " + Tr("dtest_listhdr_device");
  for (int p = 0; p < kStations; ++p) {
    if (list[p] == kNoStation) continue;
    const int value = (d - first) * kStations + p;
    if (!Update(progress, value,
                wxString::Format("%s %d %s %d", station, d, Tr("dtest_listhdr_agnr"), p)))
      return;
    std::int32_t conn = 0;
    // A station that refuses the connection is skipped; there is no connection to close.
    if (Line(wxString::Format("TRL_PLCConnect( DevNr=%d, PlcNr=%d, boWait=true )", d, p),
             [&] { return m_Library.PLCConnect(d, p, &conn, kWait, kUser); }) != trl::TRL40_SUCCESS)
      continue;
    // From here on a connection is open, so each way out of the loop body disconnects first.
    if (!Update(progress, value)) {
      Disconnect(conn);
      return;
    }
    if (m_Library.HasFunc(d, p, kHasMlfb) != 0) {
      char mlfb[kMlfbSize] = {};
      const trl::Result r = Line(
          wxString::Format("TRL_ReadMLFBNr( ConnNr=0x%x, MLFBNr, boWait=true )", conn),
          [&] { return m_Library.ReadMLFBNr(conn, mlfb, kWait, kUser); },
          [&](trl::Result res) {
            return res == trl::TRL40_SUCCESS ? FromUtf8(MlfbText(mlfb)) : LibraryErrorText(m_Library, res);
          });
      const std::string text = MlfbText(mlfb);
      if (r == trl::TRL40_SUCCESS && IsCpMlfb(text.c_str())) {
        // The answer is kept until after the disconnect, which must happen whether or not the user
        // cancelled. The connection to the communication processor is closed before SearchCpu
        // opens its own.
        const bool go = Update(progress, value);
        Disconnect(conn);
        if (!go) return;
        SearchCpu(d, p, value, progress);
        // SearchCpu returns nothing, so the flag tells a cancelled search from a finished one.
        if (m_bCancelled) return;
        continue;
      }
      // Rack and slot are -1 because the station was reached directly, without a search through
      // the racks.
      if (r == trl::TRL40_SUCCESS) m_Frame.AddTestRow(d, p, -1, -1, FromUtf8(text));
    } else {
      // Stations without an order number are identified by reading one flag byte, MB0, instead;
      // the row then names the device's type.
      std::uint8_t mb0 = 0xFF;
      Line(wxString::Format("TRL_ReadFlagBytes( ConnNr=0x%x, 0, 1, boWait=true )", conn),
           [&] { return m_Library.ReadFlagBytes(conn, 0, 1, &mb0, kWait, kUser); },
           [&](trl::Result res) {
             // The row is added in the result callback, which runs after the read, so it appears
             // only when the read succeeded.
             wxString text = LibraryErrorText(m_Library, res);
             if (res == trl::TRL40_SUCCESS) {
               const wxString type = DeviceTypeText(m_Library.GetDevType(d));
               text += wxString::Format(" - %s (MB0=%d)", type, mb0);
               m_Frame.AddTestRow(d, p, -1, -1, type);
             }
             return text;
           });
    }
    Disconnect(conn);
  }
}

void DeviceTestRun::SearchCpu(std::int32_t d, std::int32_t p, int value,
                              wxGenericProgressDialog& progress) {
  // Tries racks 0 to 7 with slots 1 to 31, which makes 248 attempts. The 50 ms pause before each
  // adds up to 12.4 seconds when no CPU is found, besides the time of the calls themselves.
  for (int rack = 0; rack < kRacks; ++rack) {
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
      wxMilliSleep(kSlotPauseMs);
      // The progress value stays the same during the search; the update is there to notice a
      // cancel between two attempts.
      if (!Update(progress, value)) return;
      std::int32_t conn = 0;
      if (Line(wxString::Format(
                   "TRL_PLCConnectEx( DevNr=%d, PlcNr=%d, RackNr=%d, SlotNr=%d, boWait=true )", d,
                   p, rack, slot),
               [&] { return m_Library.PLCConnectEx(d, p, rack, slot, &conn, kWait, kUser); }) !=
          trl::TRL40_SUCCESS)
        continue;
      // Records the hit instead of returning at once, so that the connection is closed first. The
      // first CPU ends the search; modules with other order numbers are passed over.
      bool found = false;
      if (Update(progress, value)) {
        char mlfb[kMlfbSize] = {};
        const trl::Result r = Line(
            wxString::Format("TRL_ReadMLFBNr( ConnNr=0x%x, MLFBNr, boWait=true )", conn),
            [&] { return m_Library.ReadMLFBNr(conn, mlfb, kWait, kUser); },
            [&](trl::Result res) {
              return res == trl::TRL40_SUCCESS ? FromUtf8(MlfbText(mlfb))
                                               : LibraryErrorText(m_Library, res);
            });
        const std::string text = MlfbText(mlfb);
        if (r == trl::TRL40_SUCCESS && StartsWithNoCase(text.c_str(), kCpuPrefix)) {
          m_Frame.AddTestRow(d, p, rack, slot, FromUtf8(text));
          found = true;
        }
      }
      Disconnect(conn);
      if (found || m_bCancelled) return;
    }
  }
}

}  // namespace config
