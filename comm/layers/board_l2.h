// What the PROFIBUS board layers 2 (CifL2, CifxL2, SoftingL2) share: a layer with a
// worker thread of its own whose Close stops that thread, and the rule by
// which their CallBack counts connects, closes the board on an error event
// and passes every event up.
#pragma once

#include <cstdint>

#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"

namespace comm {

class BoardL2 : public Layer, public KVThread {
 public:
  static constexpr std::int32_t kStateIdle = 0;
  static constexpr std::int32_t kStateConnected = 3;

  // Stops the worker thread.
  trl::Result Close() override;
  // eConnectOK and eConnectReq count a connect and mark the index connected;
  // eClosedOK, eClosedError, eConnectError, eWriteError and eReadError
  // disconnect it until its count is 0; every event goes up.
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;

 protected:
  // tag: the text of the event trace; module: the trace module.
  BoardL2(std::int32_t devNr, const char* tag, std::uint32_t module);
  // Traces the data of an eReadOK before it goes up.
  virtual void TraceRead(const void* data, std::int32_t length);
  // The whole length of a Send's pieces for index 0 and a ring slot of
  // slotSize bytes; -1 when the pieces are not sound or the message is
  // longer than a slot (refused before anything is copied; traced with the
  // class's name).
  std::int64_t SlotLength(std::int32_t index, const void* data, std::int32_t length,
                          std::int64_t slotSize, const char* name) const;
  // Copies a Send's pieces of that length into a ring slot and traces them as "L2 Out".
  void CopyToSlot(const void* data, std::int32_t length, std::int64_t total,
                  std::uint8_t* slot) const;

  const char* const m_Tag;
  std::int32_t m_BoardState = kStateIdle;  // device lock
};

}  // namespace comm
