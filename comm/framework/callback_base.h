// The upward half of the layer framework: the event numbers that a layer
// passes to the layer above through CallBack, and the root class of every
// layer (and of anything else that receives a layer's events).
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace comm {

// The events of CallBack. 18 has no name and no meaning.
enum CallBackEvent : std::int32_t {
  eClosedOK = 1,
  eClosedReqOK = 2,
  eClosedError = 3,
  eConnectOK = 4,
  eConnectError = 5,
  eConnectReq = 6,
  eWriteOK = 7,
  eWriteError = 8,
  eReadOK = 9,
  eReadError = 10,
  eFuncOK = 11,
  eFuncError = 12,
  eFuncReq = 13,
  eTSAPReq = 14,
  eMsg = 15,
  eIdleTime = 16,
  eGWReq = 17,
  eWrite = 19,
  ePS3964OK = 20,
  ePS3964Error = 21,
  ePSModemOK = 22,
  ePSModemError = 23,
  ePS83OK = 24,
  ePS83Error = 25,
  eReadL4OK = 26,
  eReadL4Error = 27,
  eWriteL4OK = 28,
  eWriteL4Error = 29,
  eOpenReq = 30,
  eCloseReq = 31,
  eReadPartialOK = 32,
  eReadLastOK = 33,
  eDSRDropped = 34,
  eDSRRaised = 35,
  eDCDDropped = 36,
  eDCDRaised = 37,
  eRing = 38,
  eMdmConnect = 39,
  eMdmConnectFailed = 40,
  eMdmDisconnect = 41,
  eMdmDisconnectFailed = 42,
  eMdmCallFailed = 43,
  eCallBackInProgress = 44,
};

// The event's name as traces show it ("eConnectOK"); nullptr for 18 and for
// any number outside 1 to 44.
constexpr const char* CallBackEventName(std::int32_t event) {
  constexpr const char* kNames[] = {
      nullptr,          "eClosedOK",         "eClosedReqOK",    "eClosedError",
      "eConnectOK",     "eConnectError",     "eConnectReq",     "eWriteOK",
      "eWriteError",    "eReadOK",           "eReadError",      "eFuncOK",
      "eFuncError",     "eFuncReq",          "eTSAPReq",        "eMsg",
      "eIdleTime",      "eGWReq",            nullptr,           "eWrite",
      "ePS3964OK",      "ePS3964Error",      "ePSModemOK",      "ePSModemError",
      "ePS83OK",        "ePS83Error",        "eReadL4OK",       "eReadL4Error",
      "eWriteL4OK",     "eWriteL4Error",     "eOpenReq",        "eCloseReq",
      "eReadPartialOK", "eReadLastOK",       "eDSRDropped",     "eDSRRaised",
      "eDCDDropped",    "eDCDRaised",        "eRing",           "eMdmConnect",
      "eMdmConnectFailed", "eMdmDisconnect", "eMdmDisconnectFailed", "eMdmCallFailed",
      "eCallBackInProgress",
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == 45);
  return event >= 1 && event <= 44 ? kNames[event] : nullptr;
}

class CallBackBase {
 public:
  // An event of the layer below for a connection index (negative for the
  // adapter or dial-up level), with the frame or result block that caused it;
  // no data and length 0 are normal for state events. For request events
  // (eFuncReq, eTSAPReq) the receiver fills the caller's buffer. The result
  // is the receiver's answer (for eReadOK the number of bytes it consumed).
  virtual trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                               std::int32_t length) = 0;
  virtual ~CallBackBase() = default;
};

}  // namespace comm
