// Follows the S7 PDU references of one connection from send to answer, so
// that missing, repeated or piled-up references can be logged. One per
// connection index of the S7 connection layer; its lock is a leaf lock,
// taken inside the device lock and never the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace comm {

class PDUCheck {
 public:
  enum Result_t : std::int32_t {
    eSuccess = 0,
    ePDUNotFound = 1,
    eWrongOrder = 2,
    eMaxLimitReached = 3,  // never produced; kept for the log texts
    eLimitReached = 4,
    ePDUExists = 5,
  };

  static constexpr std::int32_t kEntries = 64;
  static constexpr std::int32_t kMaxOutstanding = 32;

  Result_t Add(std::uint16_t reference);
  // With outOfOrder, an answer may come for any reference in flight, not
  // just the oldest.
  Result_t Remove(std::uint16_t reference, bool outOfOrder);

  // Forgets every reference in flight: a new connection waits for none of
  // an earlier one's.
  void Clear();

  // References in flight, and the oldest of them (0 when none).
  std::int32_t Outstanding() const;
  std::uint16_t Expected() const;

 private:
  struct Entry {
    std::uint16_t reference = 0;
    std::uint8_t inUse = 0;
  };
  // The position of reference between tail and head, -1 when not in flight.
  std::int32_t FindLocked(std::uint16_t reference) const;

  mutable std::mutex m_Lock;
  Entry m_Entries[kEntries];
  std::int32_t m_Head = 0;
  std::int32_t m_Tail = 0;
};

// The log text of a result ("PDUCheck::Result_t == ePDUNotFound"); for
// eWrongOrder it names the expected reference.
const char* PDUCheckResultText(PDUCheck::Result_t result, std::uint16_t expected, char* buffer,
                               std::size_t size);

// Whether a frame starts with an S7 PDU header (0x32, type 1, 2, 3 or 7),
// and its type and reference (bytes 4 and 5 as stored).
bool S7PduHeader(const std::uint8_t* data, std::int32_t length, std::uint8_t& type,
                 std::uint16_t& reference);

// Whether a frame starts with an S7 PDU header whose parameter and data
// lengths count more bytes than the frame holds: a message that lost bytes
// on its way.
bool S7PduCut(const std::uint8_t* data, std::int32_t length);

// Whether a frame is one S7 PDU, header and all, whose parameter and data
// lengths count exactly the bytes it holds.
bool S7PduWhole(const std::uint8_t* data, std::int32_t length);

}  // namespace comm
