// The address of an INAT entry read into the communication library's data
// request record, with the item type its letter implies and the element
// count; the alias file writer converts each entry through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// The library's data request record: the six fields the program sets, the
// rest zero.
struct DataRWRecord {
  std::int16_t area;
  std::int16_t width;
  std::int16_t count;
  std::int16_t dbNumber;
  std::int16_t offset;
  std::int16_t bit;
  std::int16_t reserved[10];
};
static_assert(sizeof(DataRWRecord) == 32);
static_assert(offsetof(DataRWRecord, area) == 0 && offsetof(DataRWRecord, bit) == 10);

enum InatArea : std::int16_t {
  kAreaInputs = 0,
  kAreaOutputs = 1,
  kAreaFlags = 2,
  kAreaDataBlock = 3,
  kAreaTimers = 4,
  kAreaCounters = 5,
  kAreaPeriphery = 10,
};

enum InatWidth : std::int16_t {
  kWidthBit = 0,
  kWidthByte = 1,
  kWidthWord = 2,
  kWidthDoubleWord = 3,
  kWidthCounter = 4,
  kWidthTimer = 5,
};

// The DB number of a periphery record: inputs, outputs.
inline constexpr std::int16_t kPeripheryInput = 0;
inline constexpr std::int16_t kPeripheryOutput = -1;

inline constexpr int kItemTypeNone = -1;

struct InatItem {
  DataRWRecord record{};
  int itemType = kItemTypeNone;
  // The element count read from the address, held apart from the record.
  int count = 1;
};

// Reads the entry's address (blanks removed, upper case) into the item; the
// alias name (its points already replaced) decides the direction of a
// periphery address without one. False when the address is not convertible.
bool ParseInatItem(const std::string& aliasName, const std::string& address, InatItem& item);

// The text written after the item syntax for the item type: ":CHAR",
// ":INT", ":DINT", ":REAL", ":STRING" or nothing.
const char* InatItemSuffix(int itemType);

}  // namespace config
