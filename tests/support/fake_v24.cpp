/*
 * Stands in for a serial port: it keeps the blocks, bit rates and purges it is given and hands
 * them to a test as copies. Send makes the full round trip, storing the block and then calling the
 * upper layer's CallBack before it returns. m_Lock guards these records.
 */
#include "tests/support/fake_v24.h"

namespace testkit {

FakeV24::FakeV24(std::int32_t devNr) : V24Common(devNr) {
  m_Kind = comm::eKindV24;
  m_IndexCount = 1;
}

std::vector<std::vector<std::uint8_t>> FakeV24::Writes() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Writes;
}

std::vector<std::uint8_t> FakeV24::TakeBytes() {
  std::lock_guard<std::mutex> lk(m_Lock);
  std::vector<std::uint8_t> out;
  // Only m_Taken moves on; the blocks stay in m_Writes, so Writes still returns them. After blocks
  // of 3 and 2 bytes the first call gives 5 bytes, the next none until another Send.
  for (; m_Taken < m_Writes.size(); ++m_Taken)
    out.insert(out.end(), m_Writes[m_Taken].begin(), m_Writes[m_Taken].end());
  return out;
}

std::vector<std::int32_t> FakeV24::Rates() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Rates;
}

std::int32_t FakeV24::Purges() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Purges;
}

std::int32_t FakeV24::Rate() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Rate;
}

void FakeV24::SetConfirmWrites(bool on) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Confirm = on;
}

trl::Result FakeV24::CallBack(std::int32_t index, std::int32_t event, void* data,
                              std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

trl::Result FakeV24::Connect(std::int32_t index) {
  ++m_Connect[index < 0 ? 0 : index % comm::kMaxIndexCount];
  return 0;
}

trl::Result FakeV24::Disconnect(std::int32_t index) {
  std::int32_t& c = m_Connect[index < 0 ? 0 : index % comm::kMaxIndexCount];
  // More disconnects than connects leave the count at 0.
  if (c > 0) --c;
  return 0;
}

trl::Result FakeV24::Send(std::int32_t index, const void* data, std::int32_t length,
                          std::int32_t) {
  if (data == nullptr || length <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> block(p, p + length);
  bool confirm;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Writes.push_back(block);
    confirm = m_Confirm;
  }
  // m_Lock is free again here, since the upper layer may send from inside its CallBack and would
  // otherwise deadlock. It gets the local copy, so its changes to the buffer do not reach the
  // record.
  if (confirm && pUp != nullptr) pUp->CallBack(index, comm::eWriteOK, block.data(), length);
  return 0;
}

trl::Result FakeV24::SetParas(const void*, std::int32_t) { return 0; }

std::int32_t FakeV24::SetBaudRate(std::int32_t bitRate) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Rates.push_back(bitRate);
  m_Rate = bitRate;
  return 1;
}

std::int32_t FakeV24::Purge() {
  std::lock_guard<std::mutex> lk(m_Lock);
  ++m_Purges;
  return 1;
}

}  // namespace testkit
