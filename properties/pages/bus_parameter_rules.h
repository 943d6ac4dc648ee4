// The decisions of the extended bus parameter dialog that need no window:
// the eight timing fields of a bus record, their edit limits and ranges,
// the parsing of an edit's text and the plausibility checks in their order.
// Portable, so that they are tested natively; the dialog procedure moves
// values between its edits and these functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "properties/records/set_init_data.h"

namespace props {

// The fields in the order of their edits (2400-2407) and of the checks.
enum BusField : int {
  kFieldTslot,
  kFieldMaxTsdr,
  kFieldMinTsdr,
  kFieldTset,
  kFieldTqui,
  kFieldGapFactor,
  kFieldRetryLimit,
  kFieldTtr,
  kBusFieldCount,
};

// What an edit takes and what its record field can hold.
struct BusFieldSpec {
  int editLimit;     // characters
  std::int64_t min;  // smallest value the field holds
  std::int64_t max;  // largest value the field holds
};
const BusFieldSpec& BusFieldSpecOf(int field);

using BusFieldValues = std::array<std::int64_t, kBusFieldCount>;

// The eight values of a bus record.
BusFieldValues ReadBusFields(const wire::SetInitData& record);
// Stores values that lie in their fields' ranges; nothing is cut.
void StoreBusFields(wire::SetInitData& record, const BusFieldValues& values);
// Copies the eight fields from one record to another, nothing else.
void CopyBusFields(wire::SetInitData& to, const wire::SetInitData& from);

// A whole decimal number (blanks around it and a sign allowed). False for
// an empty text, anything else in it, or a number beyond 64 bits.
bool ParseBusFieldText(const std::string& text, std::int64_t& value);

// The plausibility check of one field, on the whole set:
//   Tslot        MaxTsdr + 15 <= Tslot <= 16383
//   MaxTsdr      2 Tset + Tqui + 35 <= MaxTsdr <= 1023
//   MinTsdr      11 <= MinTsdr <= min(MaxTsdr - 1, 255, 2 Tset + Tqui + 34)
//   Tset         Tset >= 1
//   Tqui         Tqui <= min(MinTsdr - 1, 31)
//   gap factor   1 to 100; retry limit 1 to 15; TTR 256 to 0xFFFF00
bool BusCheckHolds(int field, const BusFieldValues& values);
// The field whose plausibility check fails first, in the order Tslot,
// MaxTsdr, MinTsdr, Tset, Tqui, gap factor, retry limit, TTR; -1 when all
// hold.
int FirstFailingCheck(const BusFieldValues& values);

// What OK decides on the parsed edits: field -1 (store the values), or the
// field that keeps the dialog open and whether it gets the range message.
struct BusFieldVerdict {
  int field = -1;
  bool rangeMessage = false;
};
// `parsed[i]` is false for an edit whose text is no number. The checks run
// unless `noCheck` (the record's UseNoBusparaChk); the ranges always.
BusFieldVerdict JudgeBusFields(const std::array<bool, kBusFieldCount>& parsed, const BusFieldValues& values,
                               bool noCheck);

// The range message of a field from the resource library's text: its first
// two "%u" become the field's smallest and largest value. The text is data,
// never a format: any other '%' in it shows as it stands.
std::string RangeMessage(const std::string& text, int field);

}  // namespace props
