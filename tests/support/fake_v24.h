// Layer test kit: a serial-port layer without a port. It records the blocks
// the layer above writes, the rates it sets and its purges, and confirms
// each write at once with eWriteOK as the real port layer does while its
// ring is empty. Used by the tests of the 3964R layer and the serial stack.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "comm/layers/v24_common.h"

namespace testkit {

class FakeV24 : public comm::V24Common {
 public:
  explicit FakeV24(std::int32_t devNr);

  // Every block written, in order.
  std::vector<std::vector<std::uint8_t>> Writes() const;
  // The writes joined into one byte stream, and cleared.
  std::vector<std::uint8_t> TakeBytes();
  std::vector<std::int32_t> Rates() const;
  std::int32_t Purges() const;
  std::int32_t Rate() const;
  // Off: writes are recorded but not confirmed.
  void SetConfirmWrites(bool on);

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  trl::Result DisconnectIntern(std::int32_t) override { return 0; }
  std::int32_t SetBaudRate(std::int32_t bitRate) override;
  std::int32_t Purge() override;
  std::int32_t SetSyncMode(std::int32_t) override { return 0; }
  std::int32_t GetSyncMode() override { return 0; }
  std::int32_t ReadSync(void*, std::int32_t, std::int32_t) override { return -1; }
  std::int32_t SetBreak() override { return 0; }
  std::int32_t ClearBreak() override { return 0; }
  std::int32_t SendBreak(std::int32_t) override { return 0; }
  std::int32_t WaitForCarrier(std::int32_t) override { return 1; }
  std::int32_t HangUpModem(std::int32_t) override { return 1; }
  std::int32_t SetHandshake() override { return 1; }
  std::int32_t ClearError() override { return 1; }
  std::uint32_t GetError() override { return 0; }
  std::int32_t SetLineParams(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return 1;
  }
  std::int32_t SetHandshakeType(std::int32_t) override { return 1; }
  std::uint32_t GetModemStatus() override { return 0; }
  std::int32_t IsDsrOn() override { return 0; }
  std::int32_t IsDcdOn() override { return 0; }
  std::int32_t IsCtsOn() override { return 0; }
  std::int32_t IsCtsDsrOn() override { return 0; }
  std::int32_t SetDtr(std::int32_t on) override { return on; }
  std::int32_t SetRts(std::int32_t on) override { return on; }

 private:
  mutable std::mutex m_Lock;
  std::vector<std::vector<std::uint8_t>> m_Writes;
  std::size_t m_Taken = 0;
  std::vector<std::int32_t> m_Rates;
  std::int32_t m_Rate = 0;
  std::int32_t m_Purges = 0;
  bool m_Confirm = true;
};

}  // namespace testkit
