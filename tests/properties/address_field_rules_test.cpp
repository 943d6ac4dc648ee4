// What the property dialogs' address fields take and what their refusal
// says: the package's one address rule with the field's loaded text kept
// while untouched, and the message naming the field, in the English
// library's words.
#include <gtest/gtest.h>

#include <string>

#include "page_texts.h"
#include "properties/pages/address_field_rules.h"
#include "tests/support/typed_addresses.h"

namespace {

using base::AddressFault;

// A station's address, typed over a loaded one: every text of the shared
// table is taken or refused as the configuration program takes it, except
// that a station needs an address.
TEST(AddressFieldRules, ATypedHostAddressFollowsTheRule) {
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    SCOPED_TRACE(std::string("\"") + t.text + "\"");
    const props::TakenAddress soft = props::TakeHostAddress(t.text, "10.9.9.9", false);
    EXPECT_EQ(soft.fault == AddressFault::kNone, t.hostTaken);
    EXPECT_EQ(soft.stored, t.hostTaken ? t.hostStored : "");
    const props::TakenAddress station = props::TakeHostAddress(t.text, "10.9.9.9", true);
    EXPECT_EQ(station.fault == AddressFault::kNone, t.hostTaken && *t.hostStored != '\0');
  }
  EXPECT_EQ(props::TakeHostAddress("   ", "10.9.9.9", true).fault, AddressFault::kNotAnAddress);
}

// A field that still shows what its dialog loaded keeps it as it is,
// whatever another program wrote there: it blocks no dialog.
TEST(AddressFieldRules, AnUntouchedLoadedAddressIsKeptAsItIs) {
  for (const char* loaded : {"10.1", "192.168.001.010", " 10.0.0.1 ", "0x0A000001", "::1", "a..b", "plc.123",
                             "10.0.0.300", "167772161", "plc_1"}) {
    SCOPED_TRACE(loaded);
    const props::TakenAddress taken = props::TakeHostAddress(loaded, loaded, true);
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
    const props::TakenAddress taken = props::TakeHostAddress(text, "", true);
    EXPECT_EQ(props::AddressRefusalText(taken.fault, "Address").find("letters"), std::string::npos) << text;
  }
}

}  // namespace
