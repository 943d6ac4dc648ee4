// What the PROFIBUS board layers 3 (CifL3, CifxL3) share on the FDL family
// core: the data window with the order check of its answers, the resending
// of telegrams a station had no resources for, CR repetition, fixed master
// SAPs, DP services only towards passive slaves, and the read-outs of tests.
// A class adds its messages or packets and its start-up.
#pragma once

#include <cstdint>
#include <span>

#include "comm/layers/fdl_family.h"

namespace comm {

class FdlBoard : public FdlFamily {
 public:
  static constexpr std::int32_t kSapCount = 16;
  static constexpr std::int32_t kFirstMasterSap = 20;
  static constexpr std::int32_t kLastMasterSap = 47;
  static constexpr std::int32_t kCrRetryLimit = 200;
  // Resends of a telegram answered "no resources" before the connection ends.
  static constexpr std::int32_t kResendLimit = 200;
  static constexpr std::uint32_t kCrRepeatMs = 100;

  // Repeats the CRs that are due, then passes the tick down.
  void Tick(bool flag) override;
  // DP services reach only a station the lifelist shows passive.
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result GetAdapterInfo(void* buffer, std::int32_t* length) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;

  // Read-outs for tests; device lock inside.
  std::int32_t Outstanding() const;
  std::int32_t Head() const;
  std::int32_t Tail() const;

 protected:
  // dataSlots slots in rotation, window of them outstanding at the most.
  FdlBoard(std::int32_t devNr, std::int32_t dataSlots, std::int32_t window,
           std::uint32_t traceModule, const FdlTraceNames& names);

  // --- what each class does with its slots ---
  // Stamps the slot's message number or id and hands it to layer 2.
  virtual trl::Result SendSlot(std::int32_t slot) = 0;
  // Builds the data request of the ring entry for its connection in the slot.
  virtual void BuildData(std::int32_t slot, const FdlConnEntry& conn, const RingEntry& entry) = 0;
  // The user data the data slot carries.
  virtual std::span<const std::uint8_t> SentData(std::int32_t slot) const = 0;
  // A CR answered "no resources" is repeated (a trace of the class).
  virtual void OnCrResend(std::int32_t) {}

  trl::Result MasterConnect(std::int32_t index) override;
  void OnSapInUse(std::int32_t entry, std::uint8_t sap) override;
  bool MarksAbsentOn17() const override { return m_ModeSet2 == 0; }
  void ResetWindow() override;
  // The events of layer 2 that CifL3 and CifxL3 answer alike: a board lost
  // once open, a board closed or refused, the link lost. True, with the
  // answer in result, when the event was one of them. Device lock held.
  bool BoardEnded(std::int32_t index, std::int32_t event, void* data, std::int32_t length,
                  trl::Result* result);
  // A cleared connection's places in the window are free again (a CR
  // repetition it abandoned would keep its place for good).
  void ReleaseIndex(std::int32_t index) override;
  std::int32_t CrRetryLimit() const override { return kCrRetryLimit; }

  // --- shared rules (device lock held) ---
  // Sends ring entries while the window has room; the data bytes taken. A
  // telegram layer 2 refuses goes back into the ring and its slot back into
  // the window: it leaves with the next chance (DrainOnChance).
  trl::Result SendL4Buff() override;
  // Layer 2 took a message, or the tick came: ring telegrams go out while
  // the window has room.
  void DrainOnChance();
  bool WindowHasRoom() const override { return m_Window.HasRoom(); }
  // The outstanding data slot an answer with this tag belongs to, traced
  // with the order check; -1 (traced) when none. bytes: the answer's size.
  std::int32_t MatchAnswer(std::uint32_t tag, std::int32_t bytes);
  // "No resources" for the slot's telegram: true when the slot waits on (a
  // CR repetition or a resend follows), false when the connection ended.
  bool NoResource(std::int32_t index, std::int32_t slot);

  FdlWindow m_Window;
  std::array<std::int32_t, kIndexCount> m_Resends{};

 private:
  trl::Result PassiveSlaveOnly(std::int32_t station) const;
};

}  // namespace comm
