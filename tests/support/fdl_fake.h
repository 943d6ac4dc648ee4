// Layer test kit: an FDL layer 3 fake on FakeLayer that stands below S7PG in
// place of an adapter, serial or board layer 3 and carries its packets as
// telegrams on a simulated bus (plc::SimBus). Per index it announces the
// connection mode with eMsg from the station's lifelist status and raises
// eConnectOK; every Send is one telegram, confirmed with eWriteOK at once or
// when the test says; the station's replies and telegrams come up as eReadOK,
// one packet each, in the order the bus gave them; eIdleTime, eConnectError,
// eClosedOK and eClosedError come on demand. Used by the S7PG stack tests and
// as the reference layer 3 of the layer-3 table (layer3_contract.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "standins/plc/sim_bus.h"
#include "tests/support/fake_layer.h"

namespace testkit {

class FdlFake : public FakeLayer {
 public:
  // The fake's own station address on the bus.
  static constexpr std::uint8_t kOwnAddress = 0;
  // SAPs by mode, as the adapters use them.
  static constexpr std::uint8_t kFirstMasterSap = 20;

  // Takes the bus's indication listener (one fake per bus); the bus must
  // outlive the fake.
  FdlFake(std::int32_t devNr, plc::SimBus& bus, std::shared_ptr<CallLog> log = nullptr);
  ~FdlFake() override;

  // A PPI bus: passive stations get mode 2, or 3 when advanced.
  void SetPpi(bool ppi, bool advanced);
  // eMsg and eConnectOK come from the fake's thread after Connect returned
  // (Start the thread first) instead of inside Connect.
  void SetConnectLater(bool later);
  // eWriteOK waits for ConfirmHeld instead of coming at once.
  void SetHoldConfirmations(bool hold);
  void ConfirmHeld();

  // Events on demand.
  void RaiseIdleTime(std::int32_t index, std::uint32_t ms);
  void RaiseConnectError(std::int32_t index);
  void RaiseClosedOK(std::int32_t index);
  // The link below is lost: index -1 (or -2 for the adapter and dial-up).
  void RaiseClosedError(std::int32_t index);

  // The mode announced for an index (-1 none yet).
  std::int32_t ModeOf(std::int32_t index) const;

  trl::Result Connect(std::int32_t index) override;
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;

 private:
  struct Conn {
    std::int32_t station = -1;
    std::int32_t mode = -1;
    std::uint8_t localSap = 0;
    std::uint8_t remoteSap = 0;
  };
  using Bytes = std::vector<std::uint8_t>;

  // Queues events and raises them in order; a call made while a raise is in
  // progress (a send inside an event, or another thread) only queues, so
  // that the order of the bus is kept.
  void Deliver(std::vector<Event> events);
  void Confirm(std::vector<Event>& out, std::int32_t index, const Bytes& sent);
  // The station telegrams waiting for the fake, as eReadOK for their index.
  void TakeIndications(std::vector<Event>& out);
  void OnReply(std::vector<Event>& out, std::int32_t index, const Conn& conn, const Bytes& sent,
               const plc::Reply& reply);
  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kConnections; }

  static constexpr std::int32_t kConnections = 16;
  plc::SimBus& m_Bus;
  mutable std::mutex m_Lock;  // everything below; never held while raising
  Conn m_Conn[kConnections];
  bool m_Ppi = false;
  bool m_Advanced = false;
  bool m_ConnectLater = false;
  bool m_Hold = false;
  std::vector<Event> m_Held;
  std::deque<Event> m_Out;
  bool m_Raising = false;
};

}  // namespace testkit
