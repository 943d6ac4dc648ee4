/*
 * Finds the TAPI lines that can place data-modem calls and packs their names into a caller's
 * buffer. The constructor starts TAPI, makes one entry per line device and examines each; a step
 * that fails leaves fewer or no usable lines instead of reporting an error. ReadCaps keeps a
 * line's capability record in a buffer the line owns, and NameOf can return a view into that
 * buffer, so names must be copied before the object goes.
 */
#include "params/tapi_lines.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "params/param_store.h"

namespace params {

namespace {

namespace tapi = platform::tapi;

constexpr std::uint32_t kParamsSize = sizeof(tapi::LineInitializeExParams);
constexpr std::uint32_t kCapsRecordSize = sizeof(tapi::LineDevCaps);
static_assert(kDevCapsFirstSize >= kCapsRecordSize);

// Needs a buffer of at least kCapsRecordSize bytes. The result is a snapshot, so it has to be
// taken anew after TAPI writes to the buffer.
tapi::LineDevCaps CapsOf(const TapiLineInfo& line) {
  tapi::LineDevCaps caps;
  std::memcpy(&caps, line.caps, sizeof caps);
  return caps;
}

}  // namespace

TapiLines::TapiLines() {
  m_Params.totalSize = m_Params.neededSize = m_Params.usedSize = kParamsSize;
  m_Params.options = tapi::kLineInitializeExOptionUseEvent;
  if (!tapi::LoadTapiTable(m_Tapi)) return;

  std::uint32_t count = 0;
  const std::int32_t rc = m_Tapi.lineInitializeExA(&m_LineApp, nullptr, nullptr, kTapiAppName,
                                                   &count, &m_ApiVersion, &m_Params);
  if (rc != 0) return;
  // TAPI creates this event and lineShutdown releases it, so the destructor does not close it.
  m_Event = m_Params.event;
  if (count == 0) return;

  // calloc multiplies without overflow: a count whose bytes cannot be had
  // gives no array, and no lines.
  m_Lines = static_cast<TapiLineInfo*>(std::calloc(count, sizeof(TapiLineInfo)));
  if (m_Lines == nullptr) return;
  for (std::uint32_t j = 0; j < count; ++j) new (&m_Lines[j]) TapiLineInfo{};
  m_LineCount = count;
  for (std::uint32_t j = 0; j < m_LineCount; ++j) {
    m_Lines[j].deviceId = j;
    Examine(m_Lines[j]);
  }
}

// Lines are closed before lineShutdown, and the function table goes last because both calls run
// through it. The entries are freed without destructor calls, so TapiLineInfo must not gain
// members that need one.
TapiLines::~TapiLines() {
  for (std::uint32_t j = 0; j < m_LineCount; ++j) {
    TapiLineInfo& line = m_Lines[j];
    if (line.line != nullptr) m_Tapi.lineClose(line.line);
    std::free(line.caps);
    std::free(line.second);
  }
  std::free(m_Lines);
  if (m_LineApp != nullptr) m_Tapi.lineShutdown(m_LineApp);
  tapi::ReleaseTapiTable(m_Tapi);
}

// The version comes first because lineGetDevCapsA is called with it. permanentLineId is set only
// after both modem checks pass; TRL_GetTapiModemNames uses it to tell which lines to list.
void TapiLines::Examine(TapiLineInfo& line) {
  if (m_Tapi.lineNegotiateAPIVersion(m_LineApp, line.deviceId, kTapiLowVersion, kTapiHighVersion,
                                     &line.apiVersion, &line.extensionId) != 0)
    return;
  if (!ReadCaps(line)) return;
  const tapi::LineDevCaps caps = CapsOf(line);
  if ((caps.mediaModes & tapi::kLineMediaModeDataModem) == 0 ||
      (caps.lineFeatures & tapi::kLineFeatureMakeCall) == 0)
    return;
  line.permanentLineId = caps.permanentLineId;
  line.mediaModes = caps.mediaModes & (tapi::kLineMediaModeDataModem | tapi::kLineMediaModeUnknown);
}

// Offers TAPI a larger buffer for as long as it asks for more room, but only
// while the room asked for grows and stays below the cap: a TAPI that asks
// for no more than it was given, or for ever more, leaves the line unlisted
// instead of looping.
bool TapiLines::ReadCaps(TapiLineInfo& line) {
  std::uint32_t requested = kDevCapsFirstSize;
  for (;;) {
    // With a 1024-byte buffer and a neededSize of 1500, for example, the next pass allocates 1500
    // bytes; if TAPI then asks for 1500 again, the growth test below ends the loop.
    if (line.caps == nullptr || line.capsSize < requested) {
      std::free(line.caps);
      line.capsSize = 0;
      line.caps = static_cast<std::uint8_t*>(std::calloc(1, requested));
      if (line.caps == nullptr) return false;
      line.capsSize = requested;
    }
    std::memcpy(line.caps, &line.capsSize, sizeof line.capsSize);  // total size
    const std::int32_t rc = m_Tapi.lineGetDevCapsA(m_LineApp, line.deviceId, line.apiVersion, 0,
                                                   reinterpret_cast<tapi::LineDevCaps*>(line.caps));
    const tapi::LineDevCaps caps = CapsOf(line);
    // A call can succeed and still leave out variable parts such as the name, which shows only in
    // neededSize exceeding totalSize.
    const bool moreRoom = rc == tapi::kLineErrStructureTooSmall ||
                          (rc == 0 && caps.neededSize > caps.totalSize);
    if (!moreRoom) return rc == 0;
    if (caps.neededSize <= line.capsSize || caps.neededSize > kDevCapsMaxSize) return false;
    requested = caps.neededSize;
  }
}

std::string_view TapiLines::NameOf(const TapiLineInfo& line) const {
  if (line.caps == nullptr) return kUnknownLineName;
  const tapi::LineDevCaps caps = CapsOf(line);
  const std::uint64_t filled = caps.usedSize < line.capsSize ? caps.usedSize : line.capsSize;
  // Summed in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and pass the
  // range check.
  const std::uint64_t end = std::uint64_t{caps.lineNameOffset} + caps.lineNameSize;
  if (caps.lineNameSize == 0 || end > filled) return kUnknownLineName;
  const char* text = reinterpret_cast<const char*>(line.caps + caps.lineNameOffset);
  const void* nul = std::memchr(text, '\0', caps.lineNameSize);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : caps.lineNameSize;
  if (length == 0) return kUnknownLineName;
  return std::string_view(text, length);
}

}  // namespace params

std::int32_t TRL_GetTapiModemNames(char* names, std::int32_t len) {
  if (names == nullptr || len <= 0) return static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM);
  std::memset(names, 0, static_cast<std::size_t>(len));
  auto* lines = new (std::nothrow) params::TapiLines;
  if (lines == nullptr) return static_cast<std::int32_t>(trl::TRL_ERR_NO_MEMORY);

  std::int64_t used = 0;
  for (std::uint32_t j = 0; j < lines->LineCount(); ++j) {
    const params::TapiLineInfo& line = lines->Line(j);
    if (line.permanentLineId == params::kLineNotListed) continue;
    const std::string_view name = lines->NameOf(line);
    // The first name that does not fit with its NUL ends the walk.
    if (used + static_cast<std::int64_t>(name.size()) >= len) break;
    // With len 10, "Modem" takes 6 bytes; "COM" then still fits, as 6 + 3 is below 10, but "COM1"
    // does not. A full buffer has no extra NUL after the last name, so the returned byte count
    // marks the end of the list.
    std::memcpy(names + used, name.data(), name.size());
    names[used + static_cast<std::int64_t>(name.size())] = '\0';
    used += static_cast<std::int64_t>(name.size()) + 1;
  }
  delete lines;
  return static_cast<std::int32_t>(used);
}
