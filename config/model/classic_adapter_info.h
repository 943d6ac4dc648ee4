// What the classic adapter parameter dialog reads from an adapter's 32-byte
// information block (and a firmware file's header): the adapter's kind, its
// firmware version digits and text, and what that firmware offers.
// Toolkit-free, so that tests and the fuzz target read adapter bytes
// without windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "adapterclients/classic_adapter_protocol.h"

namespace config {

enum class ClassicKind { Other, FirstGeneration, Variant50 };

// "ZV-" begins a first-generation type text, "ZV5" a variant-50 one.
ClassicKind ClassicKindOfType(const char* typeText, std::size_t size);
ClassicKind ClassicKindOf(const adapterclients::classic::ZVAdapterInfo& info);

// The leading decimal digits of the information block at the major (17) and
// minor (20) positions of its version text; 0 without digits. Digits stop at
// the block's end.
struct ClassicFirmwareVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
};
ClassicFirmwareVersion ClassicVersionDigits(const adapterclients::classic::ZVAdapterInfo& info);

bool ClassicDhcpPossible(ClassicKind kind, ClassicFirmwareVersion version);
bool ClassicAutodetectPossible(ClassicKind kind, ClassicFirmwareVersion version);

// The version text of the block (offset 16) or of a firmware file's 32-byte
// header (offset 16): at most 16 characters, up to the first zero byte.
std::string ClassicVersionText(const std::uint8_t* block32);

}  // namespace config
