// What the main window's OPC connection commands do beyond their dialogs:
// the bus scan that creates a connection for every station found, the
// connection test against the PLC, both through the communication library
// with each stage's failure shown and the stages reached undone in reverse,
// and the start of the OPC demo client with its import file. The page
// "verbindungen" of wFrmMain calls them.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

#include "base/result_codes.h"

class wxWindow;

namespace config {

class LibraryFunctionTable;
class OpcData;

// An error box captioned with the translated key: the library's text of
// the code, else the translation of "opc_scan_error_code" and " 0x%08x".
void ShowLibraryError(const LibraryFunctionTable& library, trl::Result code,
                      const char* captionKey, wxWindow* parent);

// Scans the device's bus; every station without a connection in use (or
// with one marked deleted) gets a new one. True when any record was written.
bool ScanOpcConnections(LibraryFunctionTable& library, OpcData& opc, std::int32_t device,
                        wxWindow* parent);

// Connects to the PLC of the record (rack and slot 0 when either is below
// 0) and shows its order number or flag byte MB0.
void TestOpcConnection(LibraryFunctionTable& library, OpcData& opc, std::int32_t index,
                       wxWindow* parent);

// Writes the demo client's import file, created under a new name of its
// own in the folder (never over an existing file or link), and starts the
// demo client with "-Import:" and that name as one argument. The file's
// path, or empty when nothing started.
std::string StartOpcDemoClient(OpcData& opc, const std::string& programDir,
                               const std::string& folder);

}  // namespace config
