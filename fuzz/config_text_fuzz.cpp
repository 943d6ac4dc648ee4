// Feeds arbitrary text to the configuration program's field parsers and
// arbitrary bytes to its catalogue loader (both come from outside: typed
// fields and "<base>_<cc>.mo" files), checking what each promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/address_rule.h"
#include "base/host_address.h"
#include "config/model/format_check.h"
#include "config/model/mo_catalogue.h"
#include "config/model/text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::uint8_t address[4];
  if (!config::ParseIpAddress(text, address) &&
      (address[0] | address[1] | address[2] | address[3]) != 0) {
    std::abort();
  }
  if (config::ParseIpAddress(text, address)) {
    // What parsed prints back to a text that parses to the same bytes.
    const std::uint32_t v = std::uint32_t{address[0]} | (std::uint32_t{address[1]} << 8) |
                            (std::uint32_t{address[2]} << 16) | (std::uint32_t{address[3]} << 24);
    std::uint8_t again[4];
    if (!config::ParseIpAddress(base::DottedAddressText(v), again) ||
        std::memcmp(address, again, 4) != 0) {
      std::abort();
    }
  }
  std::uint16_t port = 0;
  config::ParseIpAndPort(text, address, port);
  // An address stored for the library is stored again unchanged.
  std::string stored, again;
  if (base::NormalizeHostAddress(text, stored) &&
      (!base::NormalizeHostAddress(stored, again) || again != stored)) {
    std::abort();
  }
  // An address field's address is one the host rule stores as it is.
  std::uint32_t ip = 0;
  if (base::CheckIpAddress(text, ip) == base::AddressFault::kNone &&
      (!base::NormalizeHostAddress(text, stored) || stored.empty())) {
    std::abort();
  }

  std::int32_t value = 0;
  config::ParseWholeDecimal(text, value);
  std::uint32_t hex = 0;
  config::ParseHexNumber(text, hex);

  std::uint8_t bytes[config::kTsapMaxBytes];
  std::int32_t count = -1;
  config::ParseHexBytes(text, bytes, &count);
  if (count < 0 || count > static_cast<std::int32_t>(config::kTsapMaxBytes)) std::abort();
  std::string shown;
  config::TsapToHexText(shown, bytes, count);
  config::TsapToAsciiText(shown, data, size > 40 ? 40 : static_cast<std::int32_t>(size));

  // A catalogue text as a format: used only when it takes one int.
  const std::string formatted = config::FormatTranslated(text, "key_%d", "d", 7);
  if (!config::FormatMatches(text, "d") && formatted != "key_7") std::abort();

  config::MoCatalogue mo;
  if (mo.LoadBytes(data, size)) mo.Translate("ok");
  return 0;
}
