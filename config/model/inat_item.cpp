/*
 * Turns a textual PLC address into a read/write record plus an item type. The first letter selects
 * the memory area, then TypedAddress reads the width letter, the offset and an optional element
 * count, all through one Cursor that moves forward over the text. Data blocks first read their
 * number, and periphery addresses first settle a direction. The result is built up in the caller's
 * item as parsing proceeds, so after a false return it may be half filled and must not be used.
 */
#include "config/model/inat_item.h"

#include <cstdint>

#include "base/text_chars.h"

namespace config {
namespace {

using base::IsDigit;

// The item types the letters imply.
constexpr int kTypeByte = 2;
constexpr int kTypeChar = 3;
constexpr int kTypeWord = 4;
constexpr int kTypeInt = 5;
constexpr int kTypeDWord = 6;
constexpr int kTypeDInt = 7;
constexpr int kTypeReal = 8;
constexpr int kTypeTimerValue = 12;
constexpr int kTypeString = 19;
constexpr int kTypeCounter = 28;
constexpr int kTypeTimer = 29;

// A cursor over the address; reads past the end give '\0'.
class Cursor {
 public:
  // Keeps a reference to the text, which must outlive the cursor.
  Cursor(const std::string& text, std::size_t pos) : m_Text(text), m_Pos(pos) {}
  char Peek(std::size_t ahead = 0) const {
    return m_Pos + ahead < m_Text.size() ? m_Text[m_Pos + ahead] : '\0';
  }
  void Skip(std::size_t n = 1) { m_Pos += n; }
  // Characters up to the first digit are skipped, then the digits read into
  // a 16-bit field (wrapping as the record's field does); false without a
  // digit.
  bool Number(std::int16_t& out) {
    while (m_Pos < m_Text.size() && !IsDigit(m_Text[m_Pos])) ++m_Pos;
    if (m_Pos >= m_Text.size()) return false;
    std::uint16_t value = 0;
    while (m_Pos < m_Text.size() && IsDigit(m_Text[m_Pos]))
      value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(m_Text[m_Pos++] - '0'));
    // 70000 wraps to 4464, and 40000 comes out as -25536.
    out = static_cast<std::int16_t>(value);
    return true;
  }

 private:
  const std::string& m_Text;
  std::size_t m_Pos;
};

bool BitAddress(Cursor& in, InatItem& item) {
  if (!in.Number(item.record.offset)) return false;
  // Both parts are required: "5.3" gives offset 5 and bit 3, while "5" alone is refused.
  if (in.Peek() != '.') return false;
  in.Skip();
  return in.Number(item.record.bit);
}

bool TypedAddress(Cursor& in, InatItem& item) {
  DataRWRecord& r = item.record;
  const char c = in.Peek();
  bool ok = false;
  switch (c) {
    case '#':
      if (in.Peek(1) != 'T') return false;
      in.Skip(2);
      r.width = kWidthTimer;
      item.itemType = kTypeTimerValue;
      ok = in.Number(r.offset);
      break;
    case 'B':
    case 'C':
    case 'S':
      in.Skip();
      r.width = kWidthByte;
      item.itemType = c == 'B' ? kTypeByte : c == 'C' ? kTypeChar : kTypeString;
      ok = in.Number(r.offset);
      break;
    case 'D':
    case 'R':
      r.width = kWidthDoubleWord;
      item.itemType = c == 'R' ? kTypeReal : in.Peek(1) == 'I' ? kTypeDInt : kTypeDWord;
      in.Skip();
      ok = in.Number(r.offset);
      break;
    case 'I':
    case 'W':
      in.Skip();
      r.width = kWidthWord;
      item.itemType = c == 'I' ? kTypeInt : kTypeWord;
      ok = in.Number(r.offset);
      break;
    case 'X':
      in.Skip();
      r.width = kWidthBit;
      ok = BitAddress(in, item);
      break;
    default:
      // A bare digit means a bit address, as in "M5.3". Nothing is skipped, because the digit
      // already belongs to the offset.
      if (!IsDigit(c)) return false;
      r.width = kWidthBit;
      ok = BitAddress(in, item);
      break;
  }
  if (!ok) return false;
  // A further dot and digit give the element count: "W20.10" is offset 20 with 10 elements,
  // "5.3.8" a bit address with 8. The count goes to item.count; the record's own count is not
  // touched here.
  if (in.Peek() == '.' && IsDigit(in.Peek(1))) {
    in.Skip();
    std::int16_t count = 1;
    if (in.Number(count)) item.count = count;
  }
  return true;
}

bool DataBlockAddress(Cursor& in, InatItem& item) {
  if (!in.Number(item.record.dbNumber)) return false;
  const char sep = in.Peek();
  // The separator is consumed, and the width letter must follow: "DB10,W20" gives block 10, a word
  // at offset 20.
  if (sep != ',' && sep != '.' && sep != 'D') return false;
  in.Skip();
  return TypedAddress(in, item);
}

// A periphery byte, word or double word without direction: output when the
// alias name reads like a periphery output address itself.
std::int16_t DirectionFromName(const std::string& name, InatItem& item) {
  if (name.size() < 3 || name[0] != 'P') return kPeripheryInput;
  const char dir = name[1], kind = name[2];
  const bool dirOk = dir == 'E' || dir == 'I' || dir == 'A' || dir == 'O';
  const bool kindOk = kind == 'B' || kind == 'W' || kind == 'D';
  if (!dirOk || !kindOk) return kPeripheryInput;
  Cursor trial(name, 2);
  // The name must parse as an address from its third character on. With the address "PW4", the
  // name "PAW4" yields output, while "Pump" falls back to input.
  if (!TypedAddress(trial, item)) return kPeripheryInput;
  return dir == 'A' || dir == 'O' ? kPeripheryOutput : kPeripheryInput;
}

}  // namespace

bool ParseInatItem(const std::string& aliasName, const std::string& address, InatItem& item) {
  // Starts from a fresh item so nothing of an earlier parse survives; area and width stay -1 until
  // a letter sets them.
  item = InatItem{};
  DataRWRecord& r = item.record;
  r.area = -1;
  r.width = -1;
  r.count = 1;
  // Begins behind the area letter. With an empty address the switch takes its default branch and
  // the cursor is never read.
  Cursor in(address, 1);
  switch (address.empty() ? '\0' : address[0]) {
    case 'E':
    case 'I':
      r.area = kAreaInputs;
      return TypedAddress(in, item);
    case 'A':
    case 'O':
      r.area = kAreaOutputs;
      return TypedAddress(in, item);
    case 'M':
    case 'F':
      r.area = kAreaFlags;
      return TypedAddress(in, item);
    case 'D':
      // Both "DB" and "DI" lead to the same area.
      if (in.Peek() != 'B' && in.Peek() != 'I') return false;
      r.area = kAreaDataBlock;
      in.Skip();
      return DataBlockAddress(in, item);
    case 'P': {
      r.area = kAreaPeriphery;
      const char dir = in.Peek();
      if (dir == 'E' || dir == 'I' || dir == 'A' || dir == 'O') {
        // Periphery has no block number, so this field carries the direction instead.
        r.dbNumber = dir == 'A' || dir == 'O' ? kPeripheryOutput : kPeripheryInput;
        in.Skip();
        return TypedAddress(in, item);
      }
      if (dir != 'B' && dir != 'W' && dir != 'D') return false;
      // Must run before the address is parsed: the trial on the name writes into the same item,
      // and the address's own width, type and offset have to land last. The cursor still stands on
      // the width letter, which TypedAddress needs.
      r.dbNumber = DirectionFromName(aliasName, item);
      return TypedAddress(in, item);
    }
    case 'T':
      r.area = kAreaTimers;
      r.width = kWidthTimer;
      item.itemType = kTypeTimer;
      // Timers and counters have no width letter, so the number follows directly: "T5" gives
      // offset 5.
      return in.Number(r.offset);
    case 'C':
    case 'Z':
      r.area = kAreaCounters;
      r.width = kWidthCounter;
      item.itemType = kTypeCounter;
      return in.Number(r.offset);
    default:
      return false;
  }
}

// Names only the types that share a width with a plain byte, word or double word and so cannot be
// told from the width alone; the others get an empty suffix.
const char* InatItemSuffix(int itemType) {
  switch (itemType) {
    case kTypeChar:
      return ":CHAR";
    case kTypeInt:
      return ":INT";
    case kTypeDInt:
      return ":DINT";
    case kTypeReal:
      return ":REAL";
    case kTypeString:
      return ":STRING";
    default:
      return "";
  }
}

}  // namespace config
