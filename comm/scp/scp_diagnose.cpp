/*
 * Collects information about a bus and its stations through the function table ScpCalls and writes
 * it to the trace. GetInfo opens a device, fetches the bus parameters and the station list by FDL
 * requests, then opens an S7 connection to each listed station other than its own to read an
 * identifying text. The steps run strictly one after another on one handle: Exchange sends a block
 * and receives the answer into the same block, so a request is gone once its answer has arrived.
 * Results gather in one caller-supplied info block, which Diagnose prints station by station.
 */
#include "comm/scp/scp_diagnose.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/trace.h"

namespace scp {
namespace {

// Header plus largest data part: 80 + 1024 = 1104. S7Request relies on this sum when it copies up
// to kMaxData bytes behind the header.
constexpr std::size_t kBlockSize = 1104;
constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kMaxData = 1024;

// Request block fields.
constexpr std::size_t kHeaderLength = 4;
constexpr std::size_t kUser = 5;
constexpr std::size_t kBlockType = 7;
constexpr std::size_t kPriority = 8;
constexpr std::size_t kSubsystem = 12;
constexpr std::size_t kOpcode = 13;
constexpr std::size_t kResponse = 14;
constexpr std::size_t kFillLength1 = 16;
constexpr std::size_t kRoom1 = 19;
constexpr std::size_t kOffset1 = 21;
// Shares offset 34 with kConnId; the subsystem byte decides which of the two meanings applies.
constexpr std::size_t kFdlOpcode = 34;
constexpr std::size_t kConnId = 34;
constexpr std::size_t kFdlService = 38;
constexpr std::size_t kConnectExtra = 42;

constexpr std::uint8_t kSubsystemFdl = 0x22;
constexpr std::uint8_t kSubsystemS7 = 0x40;
constexpr std::uint16_t kFdlBusParas = 11;
constexpr std::uint16_t kFdlLifeList = 26;
constexpr std::uint8_t kS7Open = 0;
constexpr std::uint8_t kS7Connect = 1;
constexpr std::uint8_t kS7Data = 6;
constexpr std::uint8_t kS7Receive = 7;
constexpr std::uint8_t kS7Close = 12;
// An S7 open, connect or data request has to come back with kResponseOk, a receive request with
// kResponseData.
constexpr std::uint16_t kResponseOk = 1;
constexpr std::uint16_t kResponseData = 3;

// The two FDL steps wait for a fixed time, while the S7 exchanges take their wait from
// stationTimeout.
constexpr std::uint16_t kBusParasWait = 5;
constexpr std::uint16_t kLifeListWait = 15;
constexpr std::uint32_t kStationPause = 100;

using Block = std::array<std::uint8_t, kBlockSize>;

// One exchange: the answer length (0 after a time-out) or a failed call's
// SCP error number.
struct Outcome {
  std::int32_t value = 0;
  bool failed = false;
  // The failed test comes first because value may then be an error number, and one of 80 or more
  // would otherwise pass for a length.
  bool AtLeastHeader() const { return !failed && value >= static_cast<std::int32_t>(kHeaderSize); }
};

std::uint16_t Response(const Block& b) { return bytes::LoadLE16(&b[kResponse]); }
std::uint16_t FillLength1(const Block& b) { return bytes::LoadLE16(&b[kFillLength1]); }

// The answer's data bytes actually present: fill_length_1, but never past
// the received length.
std::size_t DataPresent(const Block& b, const Outcome& o) {
  // Besides sorting out failures and time-outs, this keeps the subtraction below from wrapping
  // around.
  if (!o.AtLeastHeader()) return 0;
  const std::size_t received = std::min<std::size_t>(static_cast<std::size_t>(o.value), kBlockSize);
  // With 100 bytes received and a fill length of 50, only min(50, 100 - 80) = 20 bytes count as
  // present.
  return std::min<std::size_t>(FillLength1(b), received - kHeaderSize);
}

// Builds a request without data of its own: the fill length is 0 and room states how much the
// answer may bring. FdlStep adds room to the sent length, so the bus parameter request goes out
// with 80 + 242 = 322 bytes.
void FdlRequest(Block& b, std::uint16_t service, std::uint16_t room) {
  b.fill(0);
  b[kHeaderLength] = kHeaderSize;
  bytes::StoreLE16(&b[kUser], 0xFFFF);
  b[kBlockType] = 2;
  b[kPriority] = 1;
  b[kSubsystem] = kSubsystemFdl;
  b[kOpcode] = 0;
  bytes::StoreLE16(&b[kResponse], 0x00FF);
  bytes::StoreLE16(&b[kFillLength1], 0);
  bytes::StoreLE16(&b[kRoom1], room);
  bytes::StoreLE16(&b[kOffset1], kHeaderSize);
  b[kFdlOpcode] = 0;
  bytes::StoreLE16(&b[kFdlService], service);
}

// Returns the length to send.
std::uint16_t S7Request(Block& b, std::uint8_t opcode, std::uint16_t connId,
                        const std::uint8_t* data, std::size_t n) {
  // Clears the whole block first, so data must not point into b, and anything still needed from an
  // earlier answer has to be read out before the call.
  b.fill(0);
  const auto room = static_cast<std::uint16_t>(std::min(n, kMaxData));
  b[kHeaderLength] = kHeaderSize;
  bytes::StoreLE16(&b[kUser], 0x1234);
  b[kBlockType] = 2;
  b[kPriority] = 0;
  b[kSubsystem] = kSubsystemS7;
  b[kOpcode] = opcode;
  // Differs from both kResponseOk and kResponseData, so a block whose response field comes back
  // unchanged does not count as a success.
  bytes::StoreLE16(&b[kResponse], 0x00FF);
  bytes::StoreLE16(&b[kRoom1], room);
  // A receive request carries no data but still offers room for it: with n = 1024 the fill length
  // is 0, the room 1024 and the length to send 1104.
  bytes::StoreLE16(&b[kFillLength1], opcode == kS7Receive ? 0 : room);
  bytes::StoreLE16(&b[kOffset1], kHeaderSize);
  bytes::StoreLE16(&b[kConnId], connId);
  if (opcode == kS7Connect) {
    static constexpr std::uint8_t kExtra[] = {0x02, 0x00, 0x72, 0x00};
    std::memcpy(&b[kConnectExtra], kExtra, sizeof kExtra);
  }
  if (data != nullptr && room > 0) std::memcpy(&b[kHeaderSize], data, room);
  return static_cast<std::uint16_t>(kHeaderSize + room);
}

Outcome Exchange(const ScpCalls& c, std::int32_t handle, Block& b, std::uint16_t length,
                 std::uint16_t wait) {
  Outcome o;
  // The receive is tried only after a successful send. Either failure fetches the error number at
  // once and leaves the block without a usable answer.
  if (c.send(handle, length, b.data()) != 0) {
    o.failed = true;
    o.value = c.getErrno();
    return o;
  }
  std::uint16_t got = 0;
  if (c.receive(handle, wait, &got, static_cast<std::uint16_t>(kBlockSize), b.data()) != 0) {
    o.failed = true;
    o.value = c.getErrno();
    return o;
  }
  // Stays 0 if the receive succeeds without setting a length, which AtLeastHeader then rejects.
  o.value = got;
  return o;
}

// A step's result: 0 when data came (or the receive timed out), the error
// number of a failed call, or the length of an answer without data.
std::int32_t FdlStep(const ScpCalls& c, std::int32_t handle, std::uint16_t service,
                     std::uint16_t room, std::uint16_t wait, std::uint8_t* dest,
                     std::size_t limit) {
  Block b;
  FdlRequest(b, service, room);
  const Outcome o = Exchange(c, handle, b, static_cast<std::uint16_t>(kHeaderSize + room), wait);
  if (o.failed) return o.value;
  // Exactly 80 bytes is an answer without data and returns 80, which stops GetInfo's later steps.
  // A time-out returns 0 with dest untouched, so those steps still run.
  if (o.value > static_cast<std::int32_t>(kHeaderSize)) {
    std::memcpy(dest, &b[kHeaderSize], std::min(DataPresent(b, o), limit));
    return 0;
  }
  return o.value;
}

// The last exchange made and its block. The PDU starts at b[kHeaderSize] and may be read only as
// far as DataPresent reaches.
struct PduExchange {
  Outcome outcome;
  Block b;
};

// Sends one PDU on the connection and reads until the answer with the
// same reference comes.
PduExchange ExchangePdu(const ScpCalls& c, std::int32_t handle, std::uint16_t connId,
                        std::uint16_t ref, std::uint8_t pduType,
                        const std::vector<std::uint8_t>& param,
                        const std::vector<std::uint8_t>& data) {
  // Ten header bytes come first; the reference goes to 4, the parameter length to 6 and the data
  // length to 8. Readers of the answers rely on the same positions.
  std::vector<std::uint8_t> p = {0x32, pduType, 0, 0, 0, 0, 0, 0, 0, 0};
  // Stored and later compared in the same byte order, so it matches when the two bytes come back
  // unchanged. IdentifyStation uses 0, 1 and 2 on a connection, so a late answer to an earlier
  // request is passed over.
  bytes::StoreLE16(&p[4], ref);
  bytes::StoreBE16(&p[6], static_cast<std::uint16_t>(param.size()));
  bytes::StoreBE16(&p[8], static_cast<std::uint16_t>(data.size()));
  p.insert(p.end(), param.begin(), param.end());
  if (!param.empty()) p.insert(p.end(), data.begin(), data.end());

  const std::uint16_t wait = c.stationTimeout();
  PduExchange x;
  std::uint16_t len = S7Request(x.b, kS7Data, connId, p.data(), p.size());
  x.outcome = Exchange(c, handle, x.b, len, wait);
  if (!x.outcome.AtLeastHeader() || Response(x.b) != kResponseOk) return x;
  // Reads at most kMaxForeignAnswers + 1 times, so that many foreign answers may precede the right
  // one without the loop running forever.
  for (int n = 0; n <= kMaxForeignAnswers; ++n) {
    len = S7Request(x.b, kS7Receive, connId, nullptr, kMaxData);
    x.outcome = Exchange(c, handle, x.b, len, wait);
    if (!x.outcome.AtLeastHeader() || Response(x.b) != kResponseData) return x;
    // The reference occupies bytes 4 and 5, so a shorter PDU cannot be matched. It is returned as
    // it is, and callers that read further must check the length themselves.
    if (DataPresent(x.b, x.outcome) < 6) return x;
    if (bytes::LoadLE16(&x.b[kHeaderSize + 4]) == ref) return x;
  }
  // Only answers for other requests: no answer of ours.
  x.outcome = Outcome{};
  return x;
}

bool Answered(const PduExchange& x, std::uint16_t response) {
  return x.outcome.AtLeastHeader() && Response(x.b) == response;
}

// Copies n bytes from offset `at` of the answer PDU into the text field,
// only when the PDU holds them.
void CopyFromPdu(const PduExchange& x, std::size_t at, std::size_t n, char* text) {
  // Copies all or nothing: a PDU that ends inside the wanted range leaves the text as it was.
  // Testing at first keeps present - at from wrapping. At most kInfoTextSize - 1 bytes are
  // written, so the zero that GetInfo put in the last byte still ends the text.
  const std::size_t present = DataPresent(x.b, x.outcome);
  if (at > present || n > present - at) return;
  std::memcpy(text, &x.b[kHeaderSize + at], std::min(n, kInfoTextSize - 1));
}

// Leaves text empty when any step fails and reports no error, so one silent station does not end
// the scan.
void IdentifyStation(const ScpCalls& c, std::int32_t handle, std::uint8_t station,
                     std::uint8_t status, char* text) {
  const std::uint16_t wait = c.stationTimeout();
  Block b;
  std::uint16_t len = S7Request(b, kS7Open, 0, nullptr, 0);
  const Outcome opened = Exchange(c, handle, b, len, wait);
  if (!opened.AtLeastHeader() || Response(b) != kResponseOk) return;
  // Kept apart because b is filled anew for the close request.
  const std::uint16_t connId = bytes::LoadLE16(&b[kConnId]);

  // The steps sit in a lambda so that each early return still reaches the close below; a
  // connection once opened would otherwise stay open.
  [&] {
    const std::uint8_t connect[24] = {0x00, 0x02, 0x01, 0x00, 0x0C, 0x01, 0x00, 0x00,
                                      0x00, station, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    Block cb;
    const std::uint16_t n = S7Request(cb, kS7Connect, connId, connect, sizeof connect);
    const Outcome o = Exchange(c, handle, cb, n, wait);
    if (!o.AtLeastHeader() || Response(cb) != kResponseOk) return;

    const PduExchange setup = ExchangePdu(c, handle, connId, 0, 1,
                                          {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
    if (!Answered(setup, kResponseData)) return;

    const PduExchange szl =
        ExchangePdu(c, handle, connId, 1, 7, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                    {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01});
    if (!Answered(szl, kResponseData)) return;
    // Both length fields end at byte 9, so ten bytes must be there before they are read.
    if (DataPresent(szl.b, szl.outcome) < 10) return;
    const std::uint8_t* p = &szl.b[kHeaderSize];
    std::size_t paramLen = bytes::LoadBE16(p + 6);
    std::size_t dataLen = bytes::LoadBE16(p + 8);
    // Only a passive station that answers with a data length of exactly 4 is asked a second time,
    // by the area request below; all others take their text from this answer.
    if (dataLen != 4 || status != kStationPassive) {
      // With a parameter length of 12 the text starts at 10 + 12 + 14 = 36, so the PDU must hold
      // at least 56 bytes.
      CopyFromPdu(szl, 10 + paramLen + 14, 20, text);
      return;
    }
    const PduExchange area = ExchangePdu(
        c, handle, connId, 2, 1,
        {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x10, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, {});
    if (!Answered(area, kResponseData)) return;
    if (DataPresent(area.b, area.outcome) < 10) return;
    const std::uint8_t* q = &area.b[kHeaderSize];
    paramLen = bytes::LoadBE16(q + 6);
    dataLen = bytes::LoadBE16(q + 8);
    // With a parameter length of 2 the text starts at 10 + 2 + 6 = 18, so 34 bytes are needed.
    if (dataLen > 4) CopyFromPdu(area, 10 + paramLen + 6, 16, text);
  }();

  len = S7Request(b, kS7Close, connId, nullptr, 0);
  Exchange(c, handle, b, len, wait);
}

void Sleep(const ScpCalls& c, std::uint32_t ms) {
  if (c.sleepMs != nullptr)
    c.sleepMs(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The level sets the depth: 0 reads the bus parameters, 1 adds the station list, 2 adds the texts,
// and a negative level only opens and closes the device. Each step needs a result of 0 from the
// one before. The caller's info must hold kInfoBlockSize bytes. Failures to identify single
// stations do not show in the result.
std::int32_t GetInfo(const ScpCalls& c, const char* deviceName, const char* ownText,
                     std::int32_t level, std::uint8_t* info) {
  std::memset(info, 0, kInfoBlockSize);
  // Preset so that a station list that times out or comes short leaves the remaining stations
  // marked as absent; the zeros from the line above end the texts.
  std::memset(info + kInfoStatusOffset, kStationNone, kInfoStations);

  const std::int32_t handle = c.open(deviceName);
  if (handle == -1) {
    const std::int32_t error = c.getErrno();
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_GetInfo: RetVal from SCP_open: %04X", handle);
    return error;
  }

  std::int32_t result = 0;
  if (level >= 0) {
    result = FdlStep(c, handle, kFdlBusParas, 242, kBusParasWait, info + kInfoBusParasOffset,
                     kInfoBusParasSize);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_GetInfo: RetVal from GetBusParas: %d", result);
  }
  if (level >= 1 && result == 0) {
    // The limit spares the last status entry, which keeps kStationNone; the loops over the
    // stations stop before it too.
    result = FdlStep(c, handle, kFdlLifeList, 128, kLifeListWait, info + kInfoStatusOffset,
                     kInfoStations - 1);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_GetInfo: RetVal from GetLifeList: %d", result);
  }
  if (level >= 2 && result == 0) {
    const std::uint8_t own = info[kInfoBusParasOffset + 1];
    // The counter is one byte wide, so the loop ends only as long as kInfoStations - 1 is at most
    // 255.
    for (std::uint8_t i = 0; i < kInfoStations - 1; ++i) {
      std::uint8_t& status = info[kInfoStatusOffset + i];
      // Set before the test for absent stations, so the own station gets its entry even if the
      // list does not name it. Its text comes from ownText, without a connection to itself.
      if (i == own) status = kStationActive;
      if (status == kStationNone) continue;
      char* text = reinterpret_cast<char*>(info + kInfoTextsOffset + i * kInfoTextSize);
      if (i == own) {
        if (ownText != nullptr)
          std::memcpy(text, ownText, strnlen(ownText, kInfoTextSize - 1));
      } else {
        IdentifyStation(c, handle, i, status, text);
      }
      // Absent stations are skipped before this point, so the pause costs time only for the
      // stations handled.
      Sleep(c, kStationPause);
    }
  }
  c.close(handle);
  return result;
}

// The scan runs at full depth whether or not tracing is on; the trace level decides only about the
// printing, and the result is GetInfo's in every case.
std::int32_t Diagnose(const ScpCalls& c, const char* ownText, const char* deviceName) {
  std::vector<std::uint8_t> info(kInfoBlockSize);
  const std::int32_t result = GetInfo(c, deviceName, ownText, 2, info.data());
  if (!trace::LineWanted(trace::kModScp, trace::kLevelDetail)) return result;
  if (result != 0) {
    trace::TrcPrintf(trace::kAllMasks, trace::kModScp, trace::kLevelDetail,
                     "SCP_GetInfo: RetVal from SCP_GetInfo: %04X", static_cast<unsigned>(result));
    return result;
  }
  for (std::size_t i = 0; i < kInfoStations - 1; ++i) {
    const char* text = reinterpret_cast<const char*>(&info[kInfoTextsOffset + i * kInfoTextSize]);
    // Stays null for a status outside the three cases, and such a station gets no line.
    const char* format = nullptr;
    switch (info[kInfoStatusOffset + i]) {
      case kStationPassive: format = "%3d: passive        %s"; break;
      case kStationReady: format = "%3d: active ready   %s"; break;
      case kStationActive: format = "%3d: active         %s"; break;
      default: break;
    }
    if (format != nullptr)
      trace::TrcPrintf(trace::kAllMasks, trace::kModScp, trace::kLevelDetail, format,
                       static_cast<int>(i), text);
  }
  return result;
}

}  // namespace scp
