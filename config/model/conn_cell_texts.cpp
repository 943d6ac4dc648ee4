/*
 * Builds short display texts for connection list cells from stored numbers and selector bytes.
 * Each function works alone except TsapPairText, which calls TsapText for both sides. Values that
 * count as not set give an empty text.
 */
#include "config/model/conn_cell_texts.h"

#include <algorithm>
#include <cstdio>

#include "config/model/text_parsers.h"

namespace config {
namespace {

constexpr const char* kJoin = " / ";


}  // namespace

std::string TsapText(const std::uint8_t* bytes, std::int32_t length) {
  // A negative length would mean "up to the first zero byte" to the
  // formatters; a stored one is no selector at all.
  if (bytes == nullptr || length <= 0) return {};
  const auto n = static_cast<std::int32_t>(
      std::min(static_cast<std::size_t>(length), kTsapMaxBytes));
  std::string hex;
  // This conversion serves as a check: once it succeeds its text is dropped, and the cell shows
  // what TsapToAsciiText wrote.
  if (!TsapToHexText(hex, bytes, n)) return hex;
  std::string ascii;
  TsapToAsciiText(ascii, bytes, n);
  return ascii;
}

std::string TsapPairText(const std::uint8_t* local, std::int32_t lenLocal,
                         const std::uint8_t* remote, std::int32_t lenRemote) {
  std::string text = TsapText(local, lenLocal);
  if (lenLocal > 0 && lenRemote > 0) text += kJoin;
  return text + TsapText(remote, lenRemote);
}

std::string PortPairText(std::int32_t send, std::int32_t receive) {
  std::string text;
  if (send > 0) text = std::to_string(send);
  if (send > 0 && receive > 0) text += kJoin;
  if (receive > 0) text += std::to_string(receive);
  return text;
}

std::string ResourceText(std::uint8_t resource, std::uint8_t rack, std::uint8_t slot) {
  if (resource == 0 && rack == 0 && slot == 0) return {};
  char text[32];
  // The resource is hexadecimal, rack and slot are decimal: 16, 0 and 2 give "10 / 0/2".
  std::snprintf(text, sizeof text, "%X / %d/%d", static_cast<unsigned>(resource),
                static_cast<int>(rack), static_cast<int>(slot));
  return text;
}

std::string RackSlotText(std::int32_t rack, std::int32_t slot) {
  // One value above 0 is enough, so rack 0 with slot 2 shows "0/2".
  if (rack <= 0 && slot <= 0) return {};
  return std::to_string(rack) + "/" + std::to_string(slot);
}

}  // namespace config
