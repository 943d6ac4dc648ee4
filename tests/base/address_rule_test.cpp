// The one rule for a typed address, which every window of both programs
// follows: what a host address field and an adapter's address field take,
// what they store, and what the refusal of a text says is wrong with it.
#include "base/address_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/host_address.h"
#include "tests/support/typed_addresses.h"

namespace {

using base::AddressFault;

bool IsHostAddress(const std::string& text) {
  std::string stored;
  return base::NormalizeHostAddress(text, stored);
}

std::string Dotted(std::uint32_t networkOrder) {
  std::uint8_t b[4];
  std::memcpy(b, &networkOrder, sizeof b);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The one rule of a typed host address (the adapter panels and the entry
// dialogs alike): a dotted address or a name the library looks up, nothing
// it would read as another address or cannot use (a dotted text that is no
// address is no name either).
TEST(HostAddressRuleTest, TakesAddressesAndNamesOnly) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"10.0.0.7", true},
      {"adapter", true},
      {"zuvalon-pro.local", true},
      {"pro1.example.com", true},
      {"999.1.1.1abc", true},  // a name whose last label is not all digits
      {"192.168.1", false},
      {"10.0.0.300", false},
      {"999.1.1.1", false},
      {"adapter 1", false},
      {"-adapter", false},
      {"adapter-", false},
      {"adapter..local", false},
      // The resolver takes a closing dot (a fully qualified name) and an
      // underscore (hosts files, the Windows name services).
      {"adapter.", true},
      {"plc.example.", true},
      {"ad_apter", true},
      {"plc_1", true},
      {"adapter..", false},
      {"_", true},
      // Forms inet_addr reads as an address: never looked up as a name.
      {"0x0A000001", false},
      {"0x0a.0x00.0x00.0x01", false},
      {"012.1.1.1", true},  // four decimal parts: stored as 12.1.1.1
      {"0xA", false},
      {"0x1.example", true},
      // IPv6: the library resolves IPv4 addresses and names only.
      {"::1", false},
      {"2001:db8::1", false},
      {"[::1]", false},
      {"fe80::1%eth0", false},
      {"plc:102", false},
      {"ger\xC3\xA4t", false},
      // Blanks around it are dropped when it is stored; blanks inside are
      // in neither an address nor a name.
      {" 10.0.0.7", true},
      {"adapter ", true},
      {"   ", true},
      {"192.168.001.010", true},
      {"10 . 0.0.1", false},
      {" 10.0.0.300 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsHostAddress(c.text), c.ok);
  }
  EXPECT_TRUE(IsHostAddress(std::string(63, 'a') + ".local"));
  EXPECT_FALSE(IsHostAddress(std::string(64, 'a') + ".local"));
  // At most 253 characters, the closing dot not counted.
  std::string name;
  while (name.size() < 253) name += (name.empty() ? "" : ".") + std::string(9, 'a');
  name.resize(253);
  EXPECT_TRUE(IsHostAddress(name));
  EXPECT_TRUE(IsHostAddress(name + "."));
  EXPECT_FALSE(IsHostAddress(name + "a"));
}

// What an address field stores for the communication library: what it
// resolves is what the user saw accepted (inet_addr reads "010" as octal 8,
// and a blank before a dotted address makes it a failing name lookup).
TEST(HostAddressRuleTest, StoresWhatTheLibraryReadsAsTyped) {
  const struct {
    const char* text;
    bool ok;
    const char* stored;
  } cases[] = {
      {"10.0.0.1", true, "10.0.0.1"},
      {" 10.0.0.1", true, "10.0.0.1"},
      {"10.0.0.1 ", true, "10.0.0.1"},
      {"\t10.0.0.1 \t", true, "10.0.0.1"},
      {" ", true, ""},
      {"", true, ""},
      {"192.168.001.010", true, "192.168.1.10"},
      {"000.0.00.255", true, "0.0.0.255"},
      {"255.255.255.255", true, "255.255.255.255"},
      {"plc-1.example.com", true, "plc-1.example.com"},
      {" adapter ", true, "adapter"},
      {"999.1.1.1abc", true, "999.1.1.1abc"},
      // Digits and dots that are no four parts from 0 to 255: inet_addr
      // would read "10.1" as 10.0.0.1 and "167772161" as 10.0.0.1.
      {"10.0.0.300", false, "old"},
      {" 10.0.0.256 ", false, "old"},
      {"10.1", false, "old"},
      {"167772161", false, "old"},
      {"1.2.3.4.5", false, "old"},
      {"10.0.0.1.", false, "old"},
      {"10..0.1", false, "old"},
      {".", false, "old"},
      {"99999999999.1.1.1", false, "old"},
      {"0x0A000001", false, "old"},
      {"::1", false, "old"},
      {"2001:db8::1", false, "old"},
      {" plc_1 ", true, "plc_1"},
      {"plc.example.", true, "plc.example."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string stored = "old";
    EXPECT_EQ(base::NormalizeHostAddress(c.text, stored), c.ok);
    EXPECT_EQ(stored, c.stored);
  }
}

// The texts every window must treat alike (the property dialogs' tests
// under wine and the configuration program's dialog tests use the same
// table), and the word their refusal gives.
TEST(AddressRuleTest, TheSharedTableOfTypedTexts) {
  const struct {
    const char* word;
    AddressFault fault;
  } words[] = {{"not an address", AddressFault::kNotAnAddress},
               {"another form", AddressFault::kOtherAddressForm},
               {"empty label", AddressFault::kEmptyLabel},
               {"digits-only last label", AddressFault::kDigitsOnlyLastLabel}};
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    SCOPED_TRACE(std::string("\"") + t.text + "\"");
    std::string stored = "old";
    const AddressFault fault = base::CheckHostAddress(t.text, stored);
    EXPECT_EQ(fault == AddressFault::kNone, t.hostTaken);
    EXPECT_EQ(stored, t.hostTaken ? t.hostStored : "old");
    if (!t.hostTaken) {
      AddressFault expected = AddressFault::kNone;
      for (const auto& w : words)
        if (std::string(w.word) == t.hostFault) expected = w.fault;
      EXPECT_EQ(fault, expected) << t.hostFault;
    }
    std::uint32_t ip = 0x01020304;
    const AddressFault ipFault = base::CheckIpAddress(t.text, ip);
    EXPECT_EQ(ipFault == AddressFault::kNone, t.ipTaken);
    EXPECT_EQ(Dotted(ip), t.ipTaken ? t.ipStored : "4.3.2.1");
    if (!t.ipTaken) {
      EXPECT_EQ(ipFault, AddressFault::kNotAnIpAddress);
    }
  }
}

// A refused host text says what is wrong with it: a name that holds only
// the characters a name may hold is refused for its form, not its letters.
TEST(AddressRuleTest, ARefusalSaysWhatIsWrong) {
  const struct {
    const char* text;
    AddressFault fault;
  } cases[] = {
      {"a..b", AddressFault::kEmptyLabel},
      {".plc", AddressFault::kEmptyLabel},
      {"plc..", AddressFault::kEmptyLabel},
      {"plc.123", AddressFault::kDigitsOnlyLastLabel},
      {"a.b.7", AddressFault::kDigitsOnlyLastLabel},
      {"plc.123.", AddressFault::kDigitsOnlyLastLabel},
      {"-plc", AddressFault::kHyphenAtLabelEdge},
      {"plc-.local", AddressFault::kHyphenAtLabelEdge},
      {"0x0A000001", AddressFault::kOtherAddressForm},
      {"0xA", AddressFault::kOtherAddressForm},
      {"10.0.0.300", AddressFault::kNotAnAddress},
      {"10.1", AddressFault::kNotAnAddress},
      {"plc 1", AddressFault::kNotAnAddress},
      {"::1", AddressFault::kNotAnAddress},
      {"ger\xC3\xA4t", AddressFault::kNotAnAddress},
      // A character no name holds is named before the form of its labels.
      {"a..b:1", AddressFault::kNotAnAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string stored = "old";
    EXPECT_EQ(base::CheckHostAddress(c.text, stored), c.fault);
    EXPECT_EQ(stored, "old");
  }
  std::string stored;
  EXPECT_EQ(base::CheckHostAddress(std::string(64, 'a') + ".local", stored), AddressFault::kNameTooLong);
  std::string name;
  while (name.size() < 260) name += "aaaaaaaaa.";
  name += "b";
  EXPECT_EQ(base::CheckHostAddress(name, stored), AddressFault::kNameTooLong);
}

// An adapter's address field holds four bytes: a dotted address only,
// blanks around it allowed, never a name or an empty text.
TEST(AddressRuleTest, AnAdapterFieldTakesFourDecimalPartsOnly) {
  const struct {
    const char* text;
    const char* stored;  // null: refused
  } cases[] = {
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"\t10.0.0.7 ", "10.0.0.7"},
      {"010.000.001.009", "10.0.1.9"},
      {"   ", nullptr},
      {"10 . 0.0.1", nullptr},
      {"1.2.3.4.5", nullptr},
      {"10.0.0.1.", nullptr},
      {"192.168.0.256", nullptr},
      {"99999999999.1.1.1", nullptr},
      {"-1.0.0.0", nullptr},
      {"adapter", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t ip = 0x01020304;
    EXPECT_EQ(base::CheckIpAddress(c.text, ip) == AddressFault::kNone, c.stored != nullptr);
    EXPECT_EQ(Dotted(ip), c.stored != nullptr ? c.stored : "4.3.2.1");
  }
}

}  // namespace

namespace {

std::uint32_t NetworkOrder(const char* text) {
  std::uint32_t address = 0;
  EXPECT_EQ(base::CheckIpAddress(text, address), AddressFault::kNone) << text;
  return address;
}

const char* FieldWord(base::AdapterIpField field) {
  switch (field) {
    case base::AdapterIpField::kAddress: return "address";
    case base::AdapterIpField::kMask: return "mask";
    case base::AdapterIpField::kGateway: return "gateway";
  }
  return "?";
}

// An adapter's own IP settings: the shared table, which the dialogs of both
// programs run too, refused over the field at fault with what is wrong.
TEST(AdapterAddressRuleTest, TheSharedTableOfAdapterSettings) {
  for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
    SCOPED_TRACE(std::string(t.address) + " / " + t.mask + " / " + t.gateway);
    const base::AdapterIpFault fault =
        base::CheckAdapterIpSettings({NetworkOrder(t.address), NetworkOrder(t.mask), NetworkOrder(t.gateway)});
    EXPECT_EQ(fault.fault, t.fault);
    if (t.fault != AddressFault::kNone) {
      EXPECT_STREQ(FieldWord(fault.field), t.refusedField);
    }
    // The address alone, without a mask: only the two that are no
    // device's address are refused.
    const AddressFault alone = base::CheckAdapterAddress(NetworkOrder(t.address));
    const bool noDevice = t.fault == AddressFault::kUnspecifiedAddress || t.fault == AddressFault::kAllOnesAddress;
    EXPECT_EQ(alone, std::string(t.refusedField) == "address" && noDevice ? t.fault : AddressFault::kNone);
  }
}

// Every mask: its ones first (33 of them, 0.0.0.0 to 255.255.255.255) or
// with a gap; a gap anywhere is refused, the first 31 contiguous ones are
// taken with an address whose host part is 1, and /31 and /32 leave none.
TEST(AdapterAddressRuleTest, MasksWithAGapOrWithoutAHostPartAreRefused) {
  const std::uint32_t address = NetworkOrder("10.0.0.1");
  for (int ones = 0; ones <= 32; ++ones) {
    const std::uint32_t host = ones == 0 ? 0xFFFFFFFFu : ones == 32 ? 0u : (1u << (32 - ones)) - 1;
    const std::uint32_t mask = ~host;
    std::uint8_t be[4] = {static_cast<std::uint8_t>(mask >> 24), static_cast<std::uint8_t>(mask >> 16),
                          static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)};
    std::uint32_t networkMask = 0;
    std::memcpy(&networkMask, be, sizeof networkMask);
    SCOPED_TRACE(ones);
    const AddressFault expected = ones > 30 ? AddressFault::kMaskLeavesNoHost : AddressFault::kNone;
    EXPECT_EQ(base::CheckAdapterIpSettings({address, networkMask, 0}).fault, expected);
    // Each single bit of the ones cleared: a gap (except the lowest one,
    // which only narrows the mask).
    for (int bit = 32 - ones + 1; bit < 32; ++bit) {
      const std::uint32_t gapped = mask & ~(1u << bit);
      std::uint8_t g[4] = {static_cast<std::uint8_t>(gapped >> 24), static_cast<std::uint8_t>(gapped >> 16),
                           static_cast<std::uint8_t>(gapped >> 8), static_cast<std::uint8_t>(gapped)};
      std::uint32_t networkGapped = 0;
      std::memcpy(&networkGapped, g, sizeof networkGapped);
      const base::AdapterIpFault fault = base::CheckAdapterIpSettings({address, networkGapped, 0});
      EXPECT_EQ(fault.fault, AddressFault::kMaskNotContiguous) << bit;
      EXPECT_EQ(fault.field, base::AdapterIpField::kMask);
    }
  }
}

// The one written form of an address, read back alike by the package's
// readers.
TEST(AdapterAddressRuleTest, DottedAddressTextIsReadBackAsTheSameAddress) {
  for (const char* text : {"0.0.0.0", "10.0.0.1", "192.168.1.10", "255.255.255.255", "1.2.3.4"}) {
    const std::uint32_t address = NetworkOrder(text);
    EXPECT_EQ(base::DottedAddressText(address), text);
    std::uint32_t again = 0;
    ASSERT_TRUE(base::ReadDottedAddress(base::DottedAddressText(address).c_str(), &again));
    EXPECT_EQ(again, address);
  }
}

}  // namespace
