// How the adapter panels open the adapter search and parameter dialogs: the
// dialog with id 1 over the panel, the hourglass on the panel while a search
// runs, a failed read's error over the panel. The program's openers call
// these.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

class wxWindow;

namespace config {

class ProgramData;

bool SearchProAdapter(ProgramData& data, wxWindow* parent, wxString* address);
bool EditProAdapter(ProgramData& data, wxWindow* parent, std::uint32_t ipAddress,
                    std::uint16_t port, adapterclients::pro::ProAdapterRecord* record);
bool SearchClassicAdapter(ProgramData& data, wxWindow* parent, bool variant50, wxString* address);
bool EditClassicAdapter(ProgramData& data, wxWindow* parent, std::uint32_t address,
                        std::uint16_t port, bool variant50,
                        adapterclients::classic::ZVAdapterParas* paras);

}  // namespace config
