// What the property dialogs' address fields take and what their refusal
// says: the package's one address rule with the field's loaded text kept
// while untouched, and the message naming the field, in the English
// library's words.
#include <gtest/gtest.h>

#include <string>

#include "page_texts.h"
#include "properties/pages/address_field_rules.h"
#include "properties/resources/resource_ids.h"
#include "tests/support/typed_addresses.h"

namespace {

using base::AddressFault;

// What a station's or the soft PLC's record holds of an address.
constexpr std::size_t kRecordChars = 63;

// A station's address, typed over a loaded one: every text of the shared
// table is taken or refused as the configuration program takes it, except
// that a station needs an address.
TEST(AddressFieldRules, ATypedHostAddressFollowsTheRule) {
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    SCOPED_TRACE(std::string("\"") + t.text + "\"");
    const props::TakenAddress soft = props::TakeHostAddress(t.text, "10.9.9.9", false, kRecordChars);
    EXPECT_EQ(soft.fault == AddressFault::kNone, t.hostTaken);
    EXPECT_EQ(soft.stored, t.hostTaken ? t.hostStored : "");
    const props::TakenAddress station = props::TakeHostAddress(t.text, "10.9.9.9", true, kRecordChars);
    EXPECT_EQ(station.fault == AddressFault::kNone, t.hostTaken && *t.hostStored != '\0');
  }
  EXPECT_EQ(props::TakeHostAddress("   ", "10.9.9.9", true, kRecordChars).fault, AddressFault::kNotAnAddress);
}

// A taken address the record cannot hold is refused, not stored cut (the
// cut name is another host); blanks around an address are no part of it.
TEST(AddressFieldRules, ATakenAddressLongerThanItsRecordIsRefused) {
  const std::string name63 = std::string(59, 'a') + ".plc";
  const std::string name64 = std::string(59, 'a') + ".plcx";
  const std::string padded = "10.0.0.1" + std::string(62, ' ');
  const struct {
    std::string text;
    AddressFault fault;
    std::string stored;
    std::uint32_t refusal;
  } cases[] = {
      {name63, AddressFault::kNone, name63, 0},
      {name64, AddressFault::kNameTooLong, "", IDS_ADDRESS_TOO_LONG_FOR_FIELD},
      {" " + name63 + " ", AddressFault::kNone, name63, 0},
      {padded, AddressFault::kNone, "10.0.0.1", 0},
      // Too long for any host name: the rule's own message.
      {std::string(254, 'a'), AddressFault::kNameTooLong, "", IDS_ADDRESS_NAME_TOO_LONG},
      {"a..b", AddressFault::kEmptyLabel, "", IDS_ADDRESS_EMPTY_LABEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const props::TakenAddress taken = props::TakeHostAddress(c.text, "10.9.9.9", true, kRecordChars);
    EXPECT_EQ(taken.fault, c.fault);
    EXPECT_EQ(taken.stored, c.stored);
    EXPECT_EQ(taken.refusal, c.refusal);
  }
  // A loaded text is kept as it is, whatever its length.
  EXPECT_EQ(props::TakeHostAddress(name64, name64, true, kRecordChars).stored, name64);
}

// The message of an address too long for its field names that field's size
// (it named 63 whatever the field held); each fault of an adapter's own
// settings has a message of its own that names the field.
TEST(AddressFieldRules, RefusalTextsNameTheFieldItsSizeAndTheFault) {
  page_texts::UseEnglishTexts();
  for (const std::size_t size : {std::size_t{20}, kRecordChars}) {
    const props::TakenAddress taken = props::TakeHostAddress(std::string(size - 3, 'a') + ".plc", "", true, size);
    EXPECT_EQ(taken.refusal, IDS_ADDRESS_TOO_LONG_FOR_FIELD);
    EXPECT_EQ(props::AddressRefusalText(taken.refusal, "Address", taken.maxChars),
              "Address: the address is too long for this field (at most " + std::to_string(size) + " characters).");
  }
  const struct {
    AddressFault fault;
    const char* text;
  } faults[] = {
      {AddressFault::kUnspecifiedAddress, "IP address: 0.0.0.0 stands for no address; a device needs an address of its own."},
      {AddressFault::kAllOnesAddress,
       "IP address: 255.255.255.255 is the broadcast address of every network, no address of one device."},
      {AddressFault::kNetworkAddress,
       "IP address: every bit of the host part (the bits outside the subnet mask) is 0: this is the subnet's own "
       "address, no device's."},
      {AddressFault::kSubnetBroadcast,
       "IP address: every bit of the host part (the bits outside the subnet mask) is 1: this is the subnet's "
       "broadcast address, no device's."},
      {AddressFault::kMaskNotContiguous,
       "IP address: the ones of a subnet mask must come first, without a gap (such as 255.255.255.0)."},
      {AddressFault::kMaskLeavesNoHost,
       "IP address: this subnet mask leaves no address for a device (at most 255.255.255.252)."},
  };
  for (const auto& f : faults) EXPECT_EQ(props::AddressRefusalText(f.fault, "IP address"), f.text);
}

// A field that still shows what its dialog loaded keeps it as it is,
// whatever another program wrote there: it blocks no dialog.
TEST(AddressFieldRules, AnUntouchedLoadedAddressIsKeptAsItIs) {
  for (const char* loaded : {"10.1", "192.168.001.010", " 10.0.0.1 ", "0x0A000001", "::1", "a..b", "plc.123",
                             "10.0.0.300", "167772161", "plc_1"}) {
    SCOPED_TRACE(loaded);
    const props::TakenAddress taken = props::TakeHostAddress(loaded, loaded, true, kRecordChars);
    EXPECT_EQ(taken.fault, AddressFault::kNone);
    EXPECT_EQ(taken.stored, loaded);
  }
}

TEST(AddressFieldRules, TheRefusalNamesTheFieldAndWhatIsWrong) {
  page_texts::UseEnglishTexts();
  EXPECT_EQ(props::FieldNameOfLabel("&Address:"), "Address");
  EXPECT_EQ(props::FieldNameOfLabel("Subnet &mask:"), "Subnet mask");
  EXPECT_EQ(props::FieldNameOfLabel("Use Tramvexel on &PC with address:"), "Use Tramvexel on PC with address");
  EXPECT_EQ(props::FieldNameOfLabel("A && B: "), "A & B");
  const struct {
    AddressFault fault;
    const char* text;
  } cases[] = {
      {AddressFault::kNotAnAddress,
       "Address: neither an IP address (a.b.c.d, parts 0 to 255) nor a host name (letters, digits, hyphens, "
       "underscores and dots)."},
      {AddressFault::kEmptyLabel, "Address: the host name has an empty part (two dots in a row, or a dot at its start)."},
      {AddressFault::kDigitsOnlyLastLabel,
       "Address: the last part of a host name must not be digits only. An IP address has four parts a.b.c.d (0 to "
       "255)."},
      {AddressFault::kOtherAddressForm,
       "Address: the communication library would read this text as an IP address in another form (such as a "
       "hexadecimal number). Type the address as a.b.c.d (parts 0 to 255)."},
      {AddressFault::kHyphenAtLabelEdge, "Address: a part of a host name must not begin or end with a hyphen."},
      {AddressFault::kNameTooLong,
       "Address: the host name is too long (at most 253 characters, at most 63 between two dots)."},
      {AddressFault::kNotAnIpAddress, "Address: invalid IP address. Expected a.b.c.d (parts 0 to 255)."},
  };
  for (const auto& c : cases) EXPECT_EQ(props::AddressRefusalText(c.fault, "Address"), c.text);
  // "plc.123" and "a..b" hold only what a name may hold: their refusal says
  // what is wrong with them instead of listing the characters.
  for (const char* text : {"plc.123", "a..b"}) {
    const props::TakenAddress taken = props::TakeHostAddress(text, "", true, kRecordChars);
    EXPECT_EQ(props::AddressRefusalText(taken.fault, "Address").find("letters"), std::string::npos) << text;
  }
}

}  // namespace
