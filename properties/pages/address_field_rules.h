// What the property dialogs' address fields take and how they refuse: the
// one address rule of the package (base/address_rule.h) with the field's
// loaded text kept while untouched, and the message that names the field
// and what is wrong. Portable, so that it is tested natively; the station,
// soft PLC and adapter dialogs call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/address_rule.h"

namespace props {

struct TakenAddress {
  base::AddressFault fault = base::AddressFault::kNone;
  // What the record gets when taken; for an untouched field the loaded
  // text itself, byte for byte.
  std::string stored;
  // The text id of the message that refuses it (0 when taken), and the
  // field's size in characters that the message of a text too long names.
  std::uint32_t refusal = 0;
  std::size_t maxChars = 0;
};

// A host address field (a station's address, the soft PLC's remote PC) that
// shows `shown` after it was loaded with `loaded`: a field still showing its
// loaded text keeps it, whatever it holds (a record written by another
// program blocks no dialog while untouched); a typed text follows
// base::CheckHostAddress. `required`: a text that is empty once trimmed is
// refused (a station needs an address). A taken text longer than the
// record's `maxChars` is refused as too long for the field (kNameTooLong,
// with its own message) rather than stored cut, which would name another
// host.
TakenAddress TakeHostAddress(const std::string& shown, const std::string& loaded, bool required,
                             std::size_t maxChars);

// The text id of the message that refuses an address for a fault.
std::uint32_t AddressRefusalTextId(base::AddressFault fault);

// The name of a field from its label's text: without the mnemonic marks,
// the blanks around it and a closing colon ("&Address:" is "Address").
std::string FieldNameOfLabel(const std::string& label);

// The message refusing an address for a fault, naming the field; the
// library's texts through records::LoadResString.
std::string AddressRefusalText(base::AddressFault fault, const std::string& fieldName);
// The same for a message's text id; `maxChars`, the field's size, for the
// text of an address too long for it.
std::string AddressRefusalText(std::uint32_t textId, const std::string& fieldName, std::size_t maxChars = 0);

}  // namespace props
