// The serial-port layer's interface: the framework's layer operations plus
// the line-control operations of a COM port. V24 implements it; Seriell (the
// 3964R layer above it) reaches the port's rate and queues through it.
#pragma once

#include <cstdint>

#include "comm/framework/layer.h"

namespace comm {

class V24Common : public Layer {
 public:
  using Layer::Layer;
  ~V24Common() override;

  // Empties the send ring and the receive bookkeeping; the port stays open.
  virtual trl::Result DisconnectIntern(std::int32_t index) = 0;

  // 1 when the rate is set (or unchanged), 0 when the port refused it.
  virtual std::int32_t SetBaudRate(std::int32_t bitRate) = 0;
  // Drops both port queues and the blocks waiting to be written; 1.
  virtual std::int32_t Purge() = 0;
  virtual std::int32_t SetSyncMode(std::int32_t on) = 0;
  virtual std::int32_t GetSyncMode() = 0;
  // Bytes copied, -1 on time-out, TRL_ERR_BAD_PARAM for no buffer.
  virtual std::int32_t ReadSync(void* buffer, std::int32_t length, std::int32_t timeoutMs) = 0;
  virtual std::int32_t SetBreak() = 0;
  virtual std::int32_t ClearBreak() = 0;
  virtual std::int32_t SendBreak(std::int32_t ms) = 0;
  virtual std::int32_t WaitForCarrier(std::int32_t timeoutMs) = 0;
  virtual std::int32_t HangUpModem(std::int32_t count) = 0;
  virtual std::int32_t SetHandshake() = 0;
  virtual std::int32_t ClearError() = 0;
  virtual std::uint32_t GetError() = 0;
  virtual std::int32_t SetLineParams(std::int32_t bitRate, std::int32_t byteSize,
                                     std::int32_t parity, std::int32_t stopBits) = 0;
  virtual std::int32_t SetHandshakeType(std::int32_t type) = 0;
  virtual std::uint32_t GetModemStatus() = 0;
  virtual std::int32_t IsDsrOn() = 0;
  virtual std::int32_t IsDcdOn() = 0;
  virtual std::int32_t IsCtsOn() = 0;
  virtual std::int32_t IsCtsDsrOn() = 0;
  virtual std::int32_t SetDtr(std::int32_t on) = 0;
  virtual std::int32_t SetRts(std::int32_t on) = 0;
};

}  // namespace comm
