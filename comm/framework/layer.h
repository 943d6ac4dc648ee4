// The root of every protocol layer of a device stack. Requests travel down
// through the operations below (each layer calls the same operation on pDown);
// answers and state changes travel up through CallBack on pUp. The device open
// builds and links the stack; layer 5 and the protocol layers derive from it.
#pragma once

#include <cstdint>

#include "base/layer_paras_sink.h"
#include "base/printf_format.h"
#include "base/result_codes.h"
#include "comm/framework/callback_base.h"

namespace comm {

// Layer kind codes (m_Kind), set by each derived class.
enum LayerKind : std::int32_t {
  eKindV24 = 0,
  eKindTCPIP = 3,
  eKindUSB = 4,
  eKindSeriell = 5,
  eKindSoftingL2 = 7,
  eKindCifL2 = 8,
  eKindCifxL2 = 9,
  eKindZV = 10,
  eKindZVPro = 11,
  eKindPCA = 12,
  eKindSoftingL3 = 13,
  eKindCifL3 = 14,
  eKindCifxL3 = 15,
  eKindRFC1006 = 16,
  eKindS7PG = 17,  // S7PG and S7PGPlus
  eKindZ7Orozad = 23,
};

// What timed out, sent down through TOF so that layers release what they
// hold for it. The device-wide kinds travel with index 0, the connection
// kinds with the connection index.
enum TOFKind : std::int32_t {
  eTOF_DialUp = 1,
  eTOF_InitAdapter = 2,
  eTOF_Connect = 3,
  eTOF_Disconnect = 4,
  eTOF_ExitAdapter = 5,
  eTOF_HangUp = 6,
};

// One piece of the list that the transport layers' Send takes in place of a
// single buffer (data = the pieces, length = their number).
struct SendPiece {
  std::int32_t length;
  const void* data;
};

// The most connection indexes a layer serves (the size of the per-index arrays).
inline constexpr std::int32_t kMaxIndexCount = 16;

// Not a failure: the request was accepted and its answer follows as a CallBack.
inline constexpr trl::Result kPending = 1;
// Not a failure: a send that took nothing and raised no event, because the
// layer below has no room for it now and its room comes free only under the
// device lock that the sending thread holds. The caller sends it again later.
inline constexpr trl::Result kNoRoom = 2;
// Send flag of a caller that can send again later: a send that finds no room
// while its thread holds the device lock answers kNoRoom instead of failing
// (and ending the connection). Layers that pass flags down keep it out of
// theirs.
inline constexpr std::int32_t kSendMayRetry = 0x40000000;

class Layer : public CallBackBase, public LayerParasSink {
 public:
  explicit Layer(std::int32_t devNr);
  // Deletes pDown, so deleting the top layer deletes the stack, top first.
  // A layer whose CallBack uses members of its own calls DeleteLower first
  // in its destructor: the layers below stop their threads there, and no
  // callback may reach it once those members are gone.
  ~Layer() override;

  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The virtual operations in their slot order; derived classes add theirs
  // after DoFunc. Unless an operation says otherwise, the base passes it to
  // pDown unchanged and returns its result.
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override = 0;
  // flag: true while layer 5 has asynchronous requests open.
  virtual void Tick(bool flag);
  virtual trl::Result Open();   // 0 without pDown
  virtual trl::Result Close();  // 0 without pDown
  // Use-counted under the device lock: only the first DialUp and the last
  // HangUp reach pDown (likewise InitAdapter and ExitAdapter).
  virtual trl::Result DialUp();
  virtual trl::Result HangUp();
  virtual trl::Result InitAdapter();
  virtual trl::Result ExitAdapter();
  virtual void TOF(std::int32_t index, std::int32_t kind);
  // The bus operations answer TRL40_FUNC_NOT_IMPLEMENTED and are never
  // passed down; a layer that wants them passed down overrides them.
  virtual trl::Result GetDirectPLC(std::int32_t index, void* answer);
  virtual trl::Result GetLifeList(std::int32_t index, void* answer);
  virtual trl::Result GetBusParas(std::int32_t index, void* answer);
  virtual trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data);
  virtual trl::Result SetSlaveAddress(std::int32_t station, void* data);
  // TRL_ERR_NO_LOWER_LAYER at the bottom of the stack.
  virtual trl::Result GetAdapterInfo(void* buffer, std::int32_t* length);
  virtual trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data);
  virtual trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap);
  virtual trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length);
  virtual trl::Result Connect(std::int32_t index) = 0;
  // Station, rack and slot of the connection, the connection-type value and
  // the calling-TSAP value (-1 none), and two values layer 5 passes on (the
  // first wide enough for a pointer). 0 without pDown.
  virtual trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                   std::int32_t slot, std::int32_t connType,
                                   std::int32_t callingTsap, std::intptr_t valueA,
                                   std::int32_t valueB);
  virtual trl::Result Disconnect(std::int32_t index) = 0;
  virtual trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                           std::int32_t flag) = 0;
  trl::Result SetParas(const void* list, std::int32_t length) override = 0;
  // Store the mode word and set their flag, then pass it down (0 without pDown).
  virtual trl::Result SetMode(std::int32_t mode);
  virtual trl::Result SetMode2(std::int32_t mode);
  // General pass-through; without pDown the result is the length.
  virtual trl::Result DoFunc(std::int32_t index, std::int32_t kind, void* data,
                             std::int32_t length);
  // Whether this layer or one below waits on a time that only its Tick
  // checks: layer 5's thread then ticks the stack even while no request is
  // open. The base asks the layer below (false without one).
  virtual bool WantsTick();

  // Deletes the layers below now (their threads end with them).
  void DeleteLower();

  // Enter and leave the lock of m_DevNr, shared by every layer of the device
  // and re-entrant for the thread that holds it.
  void Lock() const;
  void Unlock() const;

  // One trace line for an event that reached CallBack:
  // "<tag>: eConnectOK for Index 3 on Dev 1", or for 18 and numbers outside
  // 1 to 44 "<tag>: default (45) for Index 3 on Dev 1". The caller tests its
  // own trace class first.
  void TraceEvent(const char* tag, std::int32_t index, std::int32_t event) const;

  // This layer's trace lines: of its device, in the module its constructor
  // set with SetTraceModule, at the given level bits. Each tests the
  // device's trace class first, so that a line nobody wants costs no
  // formatting.
  bool Tracing(std::uint32_t level) const;
  void Trace(std::uint32_t level, const char* format, ...) const BASE_PRINTF_FORMAT(3, 4);
  // A data dump under a seven-character title; nothing without data.
  void Dump(std::uint32_t level, const char* title, const void* data, std::int32_t length) const;

  std::int32_t m_DevNr;
  std::int32_t m_IndexCount = 0;  // set by the derived class, at most kMaxIndexCount
  std::int32_t m_DialUp = 0;
  std::int32_t m_InitAdapter = 0;
  std::int32_t m_Connect[kMaxIndexCount] = {};
  std::int32_t m_Kind = 0;  // set by the derived class
  std::uint8_t m_ModeSet2 = 0;
  std::uint8_t m_ModeSet = 0;
  std::int32_t m_Mode = 0;
  Layer* pDown = nullptr;        // owned
  CallBackBase* pUp = nullptr;   // not owned

 protected:
  // The module bit (trace::kMod...) of this layer's lines; its constructor
  // sets it once.
  void SetTraceModule(std::uint32_t module) { m_TraceModule = module; }

 private:
  std::uint32_t m_TraceModule = 0;
};

}  // namespace comm
