/*
 * Decides whether the text of a host address field may go into a record, and words the refusal if
 * it may not. TakeHostAddress answers with either the text to store or a fault and a message id,
 * and the text functions join such an id with the name taken from the field's label. No window is
 * touched, so callers pass in the shown text and the label.
 */
#include "properties/pages/address_field_rules.h"

#include <cctype>

#include "properties/pages/diagnosis_rules.h"
#include "properties/records/page_services.h"
#include "properties/resources/resource_ids.h"

namespace props {

TakenAddress TakeHostAddress(const std::string& shown, const std::string& loaded, bool required,
                             std::size_t maxChars) {
  TakenAddress taken;
  // Comes before every check, so an untouched field passes even when it is empty though required,
  // or longer than maxChars.
  if (shown == loaded) {
    taken.stored = loaded;
    return taken;
  }
  taken.fault = base::CheckHostAddress(shown, taken.stored);
  // The general check lets an empty text through, so a required field needs this test of its own.
  if (taken.fault == base::AddressFault::kNone && required && taken.stored.empty()) {
    taken.fault = base::AddressFault::kNotAnAddress;
  }
  // Measures the form to be stored, not the typed one. With maxChars 64, a text of 64 characters
  // passes and one of 65 is refused.
  if (taken.fault == base::AddressFault::kNone && taken.stored.size() > maxChars) {
    taken.fault = base::AddressFault::kNameTooLong;
    taken.refusal = IDS_ADDRESS_TOO_LONG_FOR_FIELD;
    taken.maxChars = maxChars;
  } else if (taken.fault != base::AddressFault::kNone) {
    taken.refusal = AddressRefusalTextId(taken.fault);
  }
  // A refused result carries no text that could be stored by mistake.
  if (taken.fault != base::AddressFault::kNone) taken.stored.clear();
  return taken;
}

// Faults without a text of their own, and kNone, get the general "not a host" message. There is no
// default label, so a compiler can warn about a new fault that is not handled.
std::uint32_t AddressRefusalTextId(base::AddressFault fault) {
  switch (fault) {
    case base::AddressFault::kOtherAddressForm: return IDS_ADDRESS_OTHER_FORM;
    case base::AddressFault::kEmptyLabel: return IDS_ADDRESS_EMPTY_LABEL;
    case base::AddressFault::kDigitsOnlyLastLabel: return IDS_ADDRESS_DIGITS_LAST_LABEL;
    case base::AddressFault::kHyphenAtLabelEdge: return IDS_ADDRESS_HYPHEN_AT_EDGE;
    case base::AddressFault::kNameTooLong: return IDS_ADDRESS_NAME_TOO_LONG;
    case base::AddressFault::kNotAnIpAddress: return IDS_ADDRESS_NOT_IP;
    case base::AddressFault::kUnspecifiedAddress: return IDS_ADDRESS_UNSPECIFIED;
    case base::AddressFault::kAllOnesAddress: return IDS_ADDRESS_ALL_ONES;
    case base::AddressFault::kNetworkAddress: return IDS_ADDRESS_NETWORK;
    case base::AddressFault::kSubnetBroadcast: return IDS_ADDRESS_SUBNET_BROADCAST;
    case base::AddressFault::kMaskNotContiguous: return IDS_MASK_NOT_CONTIGUOUS;
    case base::AddressFault::kMaskLeavesNoHost: return IDS_MASK_LEAVES_NO_HOST;
    case base::AddressFault::kNone:
    case base::AddressFault::kNotAnAddress: break;
  }
  return IDS_ADDRESS_NOT_HOST;
}

std::string FieldNameOfLabel(const std::string& label) {
  std::string name;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // "&&" shows one ampersand; a single one marks the mnemonic.
    if (label[i] == '&') {
      // "R&&D &Host:" becomes "R&D Host": the pair adds one ampersand and skips the second, the
      // single one vanishes, and the colon goes below.
      if (i + 1 < label.size() && label[i + 1] == '&') name += label[++i];
      continue;
    }
    name += label[i];
  }
  // The cast is needed because isspace is undefined for negative char values, such as accented
  // letters.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!name.empty() && (blank(name.back()) || name.back() == ':')) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && blank(name[first])) ++first;
  return name.substr(first);
}

std::string AddressRefusalText(base::AddressFault fault, const std::string& fieldName) {
  return AddressRefusalText(AddressRefusalTextId(fault), fieldName);
}

std::string AddressRefusalText(std::uint32_t textId, const std::string& fieldName, std::size_t maxChars) {
  // The name and the size go to every text; maxChars is 0 by default, so a text that names the
  // size needs it passed.
  return FormatText(records::LoadResString(textId), {fieldName, std::to_string(maxChars)});
}

}  // namespace props
