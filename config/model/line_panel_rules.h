// The rules of the panels of devices on a serial or telephone line without
// the toolkit: the COM port rows, the fixed rows of the serial PC adapter's
// bit-rate list and of the RK512 and AT modem lists, the RK512 coupling flag byte, the modem
// settings' one-byte codes, the teleservice target page's typing limits and
// its callback box at creation, and the TAPI modem name a block holds. The
// panels and the choice lists bind controls to them; tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "params/teleservice_blocks.h"

namespace config {

// A list of the numbers first to last, each row its "%d" text.
struct NumberRows {
  int first;
  int last;
};

// The port lists: row n (0 to 255, the block's PortNr) reads "COM%d" of
// n + 1. The row a text names, -1 for a text that is no row.
inline constexpr int kComPortRows = 256;
std::string ComPortRowText(int row);
int ComPortRowOfText(const std::string& text);

// The serial PC adapter's bit-rate list offers these rates whatever the
// profile.
inline constexpr std::int32_t kMpiFixedRates[] = {19200, 187500, 1500000};

// RK512: the CPU numbers and coupling flag bits the lists offer, and the
// spin range of the coupling flag byte from the first load.
inline constexpr const char* kRk512CpuRows[] = {"1", "2", "3", "4", "15"};
inline constexpr const char* kRk512FlagBitRows[] = {"0", "1", "2", "3", "4", "5", "6", "7", "15"};
inline constexpr NumberRows kRk512FlagByte = {0, 255};
// The value the spin control shows of a stored flag byte: the byte brought
// into the range (a store writes the stored value back while the user
// leaves the control as shown).
std::int32_t Rk512FlagByteShown(std::int32_t stored);

// The AT modem panel's data bits and stop bits lists.
inline constexpr NumberRows kTsDataBitsRows = {7, 8};
inline constexpr NumberRows kTsStopBitsRows = {1, 2};

// The modem settings (dial type, ring count, dial-tone wait) are one-byte
// codes: a block's byte selects the list code of the same signed 8-bit
// value, and a store writes the selected code's low byte (0xFF for no
// selection, -1).
std::int8_t ModemByteCode(std::int32_t storedByte);
std::uint8_t ModemByteOfCode(std::int32_t code);

// The teleservice target page: user name and password take 8 typed
// characters (what the remote station accepts), the callback number 31;
// the callback box is ticked when the page is built.
inline constexpr unsigned long kTsAccessTypingLimit = 8;
inline constexpr unsigned long kTsCallBackTypingLimit = params::kTsNumberSize - 1;
inline constexpr bool kTsUseCallBackAtStart = true;

// The TAPI modem name a block holds: the field's characters up to its
// first NUL, or the whole field when it has none.
std::string TapiModemName(const char (&field)[params::kTsModemNameSize]);

}  // namespace config
