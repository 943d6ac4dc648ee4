/*
 * Carries out the commands for the OPC connections: scanning a device's bus for stations, testing
 * one connection, and starting the demo client with an export file. Scan and test both bring the
 * adapter up with OpenAdapter, which cleans up after its own failures, and take it down with
 * CloseAdapter, which must run only after OpenAdapter succeeded. Results go into OpcData or into
 * message boxes, and library failures are shown through ShowLibraryError.
 */
#include "config/app/opc_conn_commands.h"

#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/app/device_test_run.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/frame/wx_texts.h"
#include "platform/module.h"
#include "platform/new_file.h"

namespace config {
namespace {

constexpr std::int32_t kWait = 1;
constexpr std::int32_t kUser = 0;
constexpr int kLifelistSize = 128;
constexpr std::uint8_t kNoStation = 16;
constexpr std::int32_t kHasMlfb = 1;
constexpr std::size_t kMlfbSize = 24;
constexpr std::uint8_t kFlagBytePreset = 255;
constexpr std::int32_t kUnset = -1;
constexpr std::int32_t kDefaultMaxReadReqGap = 11;
constexpr const char* kImportPrefix = "democlient";
constexpr const char* kImportExtension = ".xml";
constexpr const char* kImportArgument = "-Import:";

bool Succeeded(trl::Result r) { return r == trl::TRL40_SUCCESS; }

// Opens, dials up and initialises the device's adapter. On a failure its
// caption is shown and the stages reached are undone in reverse.
bool OpenAdapter(LibraryFunctionTable& library, std::int32_t device, wxWindow* parent) {
  // Each failure is shown before the clean-up calls, and r keeps the code of the stage that
  // failed, since the results of the undo calls are not looked at.
  trl::Result r = library.OpenDevice(device);
  if (!Succeeded(r)) {
    ShowLibraryError(library, r, "opc_scan_error_caption_open_device", parent);
    return false;
  }
  r = library.DialUp(device, kWait, kUser);
  if (!Succeeded(r)) {
    ShowLibraryError(library, r, "opc_scan_error_caption_dialup", parent);
    library.CloseDevice(device);
    return false;
  }
  r = library.InitAdapter(device, kWait, kUser);
  if (!Succeeded(r)) {
    ShowLibraryError(library, r, "opc_scan_error_caption_init_adapter", parent);
    library.HangUp(device, kWait, kUser);
    library.CloseDevice(device);
    return false;
  }
  return true;
}

void CloseAdapter(LibraryFunctionTable& library, std::int32_t device) {
  library.ExitAdapter(device, kWait, kUser);
  library.HangUp(device, kWait, kUser);
  library.CloseDevice(device);
}

// Checked before the adapter is touched, so that a library lacking one of the undo entries is not
// opened at all.
bool HasAdapterEntries(const LibraryFunctionTable& library) {
  return library.OpenDevice != nullptr && library.CloseDevice != nullptr &&
         library.DialUp != nullptr && library.HangUp != nullptr &&
         library.InitAdapter != nullptr && library.ExitAdapter != nullptr;
}

// All fields not named here are zero, so the record counts as new, neither stored nor deleted.
// Rack and slot are -1 for unset, which TestOpcConnection turns into 0 and 0.
OpcConnRecord ScannedRecord() {
  OpcConnRecord r{};
  r.New = 1;
  r.RackNr = kUnset;
  r.SlotNr = kUnset;
  r.MaxCacheAge = kUnset;
  r.MaxReadReqGap = kDefaultMaxReadReqGap;
  return r;
}

}  // namespace

void ShowLibraryError(const LibraryFunctionTable& library, trl::Result code,
                      const char* captionKey, wxWindow* parent) {
  // A code without a library text is shown in hexadecimal with eight digits, so 10 appears as
  // 0x0000000a after the translated wording.
  const std::string text = library.ErrorText(code);
  const wxString message = !text.empty()
                               ? FromNarrow(text)
                               : Tr("opc_scan_error_code") + wxString::Format(" 0x%08x", code);
  ShowErrorBox(message, Tr(captionKey), parent);
}

bool ScanOpcConnections(LibraryFunctionTable& library, OpcData& opc, std::int32_t device,
                        wxWindow* parent) {
  if (!HasAdapterEntries(library) || library.GetLifelist == nullptr) return false;
  // The busy cursor lasts until the function returns, on every path.
  wxBusyCursor busy;
  if (!OpenAdapter(library, device, parent)) return false;
  std::uint8_t list[kLifelistSize] = {};
  bool written = false;
  const trl::Result r = library.GetLifelist(device, list, kWait, kUser);
  if (!Succeeded(r)) {
    ShowLibraryError(library, r, "opc_scan_error_caption_lifelist", parent);
  } else {
    for (std::int32_t plc = 0; plc < kOpcPlcsPerDevice; ++plc) {
      if (list[plc] == kNoStation) continue;
      const std::int32_t index = opc.OpcConnIndex(device, plc);
      const OpcConnRecord* existing = opc.GetOpcConnAt(index);
      if (existing == nullptr) continue;
      // Only unused or deleted places are filled, so a connection in use keeps its settings. A
      // record with Stored = 1 and Deleted = 0 is left alone; with Deleted = 1 it is replaced by a
      // fresh one.
      const bool free = existing->New == 0 && existing->Stored == 0;
      // SetOpcConnAt stands left of the || so that it is called for every station; the other way
      // round, the first success would stop all later records from being written.
      if (free || existing->Deleted != 0) written = opc.SetOpcConnAt(index, ScannedRecord()) || written;
    }
  }
  // Also reached when the station list could not be read, because the adapter is open by then.
  CloseAdapter(library, device);
  return written;
}

void TestOpcConnection(LibraryFunctionTable& library, OpcData& opc, std::int32_t index,
                       wxWindow* parent) {
  // All entries needed later are checked here, before the adapter is opened; GetDevType is
  // optional and is checked where it is used.
  const OpcConnRecord* record = opc.GetOpcConnAt(index);
  if (record == nullptr || !HasAdapterEntries(library) || library.PLCConnectEx == nullptr ||
      library.PLCDisconnect == nullptr || library.HasFunc == nullptr ||
      library.ReadMLFBNr == nullptr || library.ReadFlagBytes == nullptr)
    return;
  const std::int32_t device = opc.OpcConnDevice(index);
  const std::int32_t plc = opc.OpcConnPlc(index);
  std::int32_t rack = record->RackNr, slot = record->SlotNr;
  // Rack and slot count only as a pair: if either is negative both become 0, so rack -1 with slot
  // 2 connects to rack 0, slot 0.
  if (rack < 0 || slot < 0) rack = slot = 0;
  wxBusyCursor busy;
  if (!OpenAdapter(library, device, parent)) return;
  std::int32_t conn = 0;
  trl::Result r = library.PLCConnectEx(device, plc, rack, slot, &conn, kWait, kUser);
  if (!Succeeded(r)) {
    ShowLibraryError(library, r, "opc_test_error_caption_connect", parent);
  } else {
    const wxString caption = Tr("opc_test_msg_caption");
    // Stations that offer an order number are identified by it, and the message tells a
    // communication processor from a CPU. For the others, reading flag byte MB0 shows that the
    // connection works.
    if (library.HasFunc(device, plc, kHasMlfb) != 0) {
      char mlfb[kMlfbSize] = {};
      r = library.ReadMLFBNr(conn, mlfb, kWait, kUser);
      if (!Succeeded(r)) {
        ShowLibraryError(library, r, "opc_test_error_caption_mlfb", parent);
      } else {
        // The length is limited to the buffer, as the order number may fill it without a
        // terminating zero.
        const std::string text(mlfb, strnlen(mlfb, sizeof mlfb));
        const char* key = IsCpMlfb(text.c_str()) ? "opc_test_message_cp" : "opc_test_message_cpu";
        ShowInfoBox(TrFormat(key, FromCodePage(text.c_str(), text.size())), caption, parent);
      }
    } else {
      std::uint8_t mb0 = kFlagBytePreset;
      r = library.ReadFlagBytes(conn, 0, 1, &mb0, kWait, kUser);
      if (!Succeeded(r)) {
        ShowLibraryError(library, r, "opc_test_error_caption_mb0", parent);
      } else {
        // Without the entry the type is taken as -1, and the message is still shown.
        const int type = library.GetDevType != nullptr ? library.GetDevType(device) : -1;
        ShowInfoBox(TrFormat("opc_test_message_cpu",
                             wxString::Format("%s (MB0=%d)", DeviceTypeText(type), static_cast<int>(mb0))),
                    caption, parent);
      }
    }
    // Runs after failed reads too, but only for a connection that was made, and before the adapter
    // is closed.
    library.PLCDisconnect(conn, kWait, kUser);
  }
  CloseAdapter(library, device);
}

std::string StartOpcDemoClient(OpcData& opc, const std::string& programDir,
                               const std::string& folder) {
  // Checked first, so that no file is created when there is no client to read it.
  if (!opc.IsDemoClientInstalled(programDir)) return {};
  std::string path;
  std::FILE* file = platform::CreateRandomlyNamedFile(platform::JoinPath(folder, kImportPrefix),
                                                      kImportExtension, &path);
  if (file == nullptr) return {};
  const bool written = opc.WriteDemoClientFile(file);
  // The file is closed even after a failed write, and the close is checked too, because buffered
  // data may fail to reach the disk only then. Either failure removes the file.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    return {};
  }
  // The client gets the file as "-Import:" followed by its path. The path is returned only if the
  // client started; an empty string stands for every failure.
  return opc.StartDemoClient(programDir, {kImportArgument + path}) ? path : std::string();
  return {};
}

}  // namespace config
