// The address fields of the property dialogs: their text, the name their
// label gives them and the refusal of an address the rule does not take
// (a message naming the field and what is wrong, the focus back in the
// field). The station, soft PLC and adapter dialogs call them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/address_rule.h"
#include "properties/pages/window_text.h"

namespace props {

// The name of an edit: the text of the label just before it in the
// dialog's order, as FieldNameOfLabel gives it.
std::string FieldNameOf(HWND dialog, int id);

// Shows the refusal of the edit's address over the dialog (caption 370
// "Error"), then puts the focus into the edit with its text selected, so
// that the user mends it or cancels. Always false.
bool RefuseAddress(HWND dialog, int id, base::AddressFault fault);
// The same with the message of a text id (and the field's size, which the
// text of an address too long for it names).
bool RefuseAddress(HWND dialog, int id, std::uint32_t textId, std::size_t maxChars = 0);

// An adapter's own address edit where no mask is given: by the rule, and
// neither 0.0.0.0 nor 255.255.255.255 (base::CheckAdapterAddress); refused
// as above and false.
bool TakeAdapterAddressField(HWND dialog, int id, std::uint32_t& networkOrder);

// An adapter's own IP settings from their three edits, each read by the
// rule, then judged together (base::CheckAdapterIpSettings); the first
// fault is refused over the edit it concerns and false.
struct AdapterIpEdits {
  int address;
  int mask;
  int gateway;
};
bool TakeAdapterIpSettings(HWND dialog, const AdapterIpEdits& ids, base::AdapterIpSettings& settings);

// An adapter's address edit read by the rule (base::CheckIpAddress): true
// with the address in network order, or refused as above and false (the
// address untouched).
bool TakeIpAddressField(HWND dialog, int id, std::uint32_t& networkOrder);

}  // namespace props
