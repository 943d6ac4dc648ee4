/*
 * Keeps the S7 PDU references of one connection in a ring in send order: a send adds at the head,
 * an answer removes at the tail, and the result tells whether the reference was expected. The
 * methods of the class each take its lock, so a caller that reads the expected reference after a
 * failed removal does so in a separate step. The free functions need no such state; they read the
 * header of an S7 PDU and compare the lengths it counts with the bytes present.
 */
#include "comm/layers/pdu_check.h"

#include <cstdio>

#include "base/byte_order.h"

namespace comm {

PDUCheck::Result_t PDUCheck::Add(std::uint16_t reference) {
  std::lock_guard<std::mutex> lk(m_Lock);
  // Adding kEntries keeps the difference positive once the head has wrapped: head 2 and tail 62
  // give (2 - 62 + 64) % 64 = 4. The limit of 32 in a ring of 64 also means that equal head and
  // tail can only mean empty.
  const std::int32_t outstanding = (m_Head - m_Tail + kEntries) % kEntries;
  if (outstanding >= kMaxOutstanding) return eLimitReached;
  if (FindLocked(reference) >= 0) return ePDUExists;
  m_Entries[m_Head] = Entry{reference, 1};
  m_Head = (m_Head + 1) % kEntries;
  return eSuccess;
}

PDUCheck::Result_t PDUCheck::Remove(std::uint16_t reference, bool outOfOrder) {
  std::lock_guard<std::mutex> lk(m_Lock);
  std::int32_t at = FindLocked(reference);
  if (at < 0) return ePDUNotFound;
  if (at != m_Tail) {
    if (!outOfOrder) return eWrongOrder;
    // Close the gap towards the tail, so that the entries stay in send order.
    while (at != m_Tail) {
      // Each older entry moves one place towards the head, which frees the tail place: with A, B,
      // C in flight, removing C leaves A, B one place further on.
      const std::int32_t before = (at - 1 + kEntries) % kEntries;
      m_Entries[at] = m_Entries[before];
      at = before;
    }
  }
  m_Entries[m_Tail] = Entry{};
  m_Tail = (m_Tail + 1) % kEntries;
  return eSuccess;
}

void PDUCheck::Clear() {
  std::lock_guard<std::mutex> lk(m_Lock);
  for (Entry& e : m_Entries) e = Entry{};
  m_Head = m_Tail = 0;
}

std::int32_t PDUCheck::Outstanding() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return (m_Head - m_Tail + kEntries) % kEntries;
}

std::uint16_t PDUCheck::Expected() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  // A reference of 0 can be in flight too, so 0 alone does not prove the ring empty; Outstanding
  // does.
  return m_Head != m_Tail ? m_Entries[m_Tail].reference : 0;
}

std::int32_t PDUCheck::FindLocked(std::uint16_t reference) const {
  for (std::int32_t i = m_Tail; i != m_Head; i = (i + 1) % kEntries) {
    if (m_Entries[i].inUse != 0 && m_Entries[i].reference == reference) return i;
  }
  return -1;
}

const char* PDUCheckResultText(PDUCheck::Result_t result, std::uint16_t expected, char* buffer,
                               std::size_t size) {
  switch (result) {
    case PDUCheck::ePDUNotFound:
      return "PDUCheck::Result_t == ePDUNotFound";
    case PDUCheck::eWrongOrder:
      // Only this text is built in the caller's buffer; the others are literals and leave it
      // untouched.
      std::snprintf(buffer, size, "PDUCheck::Result_t == eWrongOrder, expected PDUNr is 0x%04X",
                    static_cast<unsigned>(expected));
      return buffer;
    case PDUCheck::eMaxLimitReached:
      return "PDUCheck::Result_t == eMaxLimitReached";
    case PDUCheck::eLimitReached:
      return "PDUCheck::Result_t == eLimitReached";
    case PDUCheck::ePDUExists:
      return "PDUCheck::Result_t == ePDUExists";
    default:
      return "Unknown PDUCheck::Result_t";
  }
}

bool S7PduHeader(const std::uint8_t* data, std::int32_t length, std::uint8_t& type,
                 std::uint16_t& reference) {
  if (data == nullptr || length < 8 || data[0] != 0x32) return false;
  type = data[1];
  if (type != 1 && type != 2 && type != 3 && type != 7) return false;
  // Compared as stored: the two bytes in memory order, whatever their meaning.
  reference = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
  return true;
}

namespace {

// The bytes an S7 PDU's header counts, itself included, when the frame
// holds the whole header; -1 when it does not.
std::int32_t S7PduCounted(const std::uint8_t* data, std::int32_t length, std::uint8_t type) {
  // Acknowledgements carry the two error bytes in their header.
  const std::int32_t head = type == 2 || type == 3 ? 12 : 10;
  // S7PduHeader accepts 8 bytes, but the second length ends at byte 9, so this test must come
  // before the loads.
  if (length < head) return -1;
  return head + bytes::LoadBE16(data + 6) + bytes::LoadBE16(data + 8);
}

}  // namespace

bool S7PduCut(const std::uint8_t* data, std::int32_t length) {
  std::uint8_t type;
  std::uint16_t reference;
  if (!S7PduHeader(data, length, type, reference)) return false;
  const std::int32_t counted = S7PduCounted(data, length, type);
  // A header that is itself incomplete counts as cut.
  return counted < 0 || length < counted;
}

bool S7PduWhole(const std::uint8_t* data, std::int32_t length) {
  std::uint8_t type;
  std::uint16_t reference;
  return S7PduHeader(data, length, type, reference) &&
         S7PduCounted(data, length, type) == length;
}

}  // namespace comm
