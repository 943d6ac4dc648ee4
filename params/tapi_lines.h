// The TAPI line enumerator of the configuration program's store: created for
// one call of TRL_GetTapiModemNames, it initialises TAPI, examines every line
// device and keeps, per line, whether it is a usable modem line and its
// capabilities; deleting it releases the lines and shuts TAPI down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/tapi.h"

namespace params {

inline constexpr char kTapiAppName[] = "TAPI-Module for ORVIX-Tarlin40";
inline constexpr std::uint32_t kTapiLowVersion = 0x10004;   // TAPI 1.4
inline constexpr std::uint32_t kTapiHighVersion = 0x20001;  // TAPI 2.1
// The permanent line id of a line that is not listed.
inline constexpr std::uint32_t kLineNotListed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kDevCapsFirstSize = 1024;
// TAPI may ask for more room again and again; beyond this the line stays
// unlisted.
inline constexpr std::uint32_t kDevCapsMaxSize = 1024 * 1024;
inline constexpr char kUnknownLineName[] = "Unkown name";  // spelled so

struct TapiLineInfo {
  std::uint32_t apiVersion = kTapiHighVersion;  // negotiated
  std::uint32_t permanentLineId = kLineNotListed;
  std::uint32_t deviceId = 0;
  std::uint32_t mediaModes = 0;  // of a usable line: data modem and unknown only
  platform::tapi::LineExtensionId extensionId{};
  std::uint8_t* caps = nullptr;  // the device capabilities record, capsSize bytes
  std::uint32_t capsSize = 0;
  std::uint8_t* second = nullptr;  // never filled here
  platform::tapi::Line line = nullptr;  // never opened here
};

class TapiLines {
 public:
  // Initialises TAPI and examines every line it reports; with TAPI missing
  // or failing there are no lines.
  TapiLines();
  ~TapiLines();
  TapiLines(const TapiLines&) = delete;
  TapiLines& operator=(const TapiLines&) = delete;

  std::uint32_t LineCount() const { return m_LineCount; }
  const TapiLineInfo& Line(std::uint32_t i) const { return m_Lines[i]; }
  // The name of a listed line: its capabilities' line name when it lies
  // within the bytes TAPI filled and is not empty (cut at its first NUL),
  // else "Unkown name".
  std::string_view NameOf(const TapiLineInfo& line) const;

 private:
  void Examine(TapiLineInfo& line);
  bool ReadCaps(TapiLineInfo& line);

  platform::tapi::TapiTable m_Tapi;
  platform::tapi::LineApp m_LineApp = nullptr;
  platform::tapi::Handle m_Event = nullptr;
  std::uint32_t m_LineCount = 0;
  std::uint32_t m_ApiVersion = kTapiHighVersion;
  platform::tapi::LineInitializeExParams m_Params{};
  TapiLineInfo* m_Lines = nullptr;
};

}  // namespace params
