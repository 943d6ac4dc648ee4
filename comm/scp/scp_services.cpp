/*
 * Translates between SCP request blocks and kernel jobs, in both directions. BuildRequest finds
 * the service in kServices, resolves the connection id and calls the builder, which checks lengths
 * and offsets and then fills a PendingJob or settles the request without one. When the job has
 * ended, ShapeAnswer finds the same service from the same block and its shaper rewrites the buffer
 * into the answer. Request, job data and answer thus share one buffer, and the bytes that
 * FindService reads must last until the answer is shaped. The S7 services also share ConnTable:
 * open and connect set an entry, later requests need it, and the answer to a disconnect clears it.
 */
#include "comm/scp/scp_services.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "base/byte_order.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/jobs/layer5.h"

using namespace comm;

namespace scp {
namespace {

// A connect that ended at once because it cannot be made (no address or no
// entry for the station, the peer refused it): a refusal, not a time-out.
bool ConnectRefused(trl::Result err) {
  // ShapeConnect answers these with 22 (rejected); failures that are neither listed here nor a
  // disconnect request become 16 (time-out).
  return err == trl::TRL_ERR_CONNECT_FAILED || err == trl::TRL_ERR_BAD_PARAM ||
         err == trl::TRL_ERR_NO_INDEX;
}

// --- shared by builders and shapers --------------------------------------------

constexpr std::uint32_t kPaceWaitMs = 1000;
constexpr std::int32_t kNcCheckFrames = 16;
constexpr std::int32_t kSapPlcNr = -2;  // a SAP is held as a connection of PLC number -2
// A placeholder address for a connection that is opened but not yet connected. The values are the
// highest that BuildConnect can decode: 0x7F for the station, and from a byte of 255 rack 255 / 32
// = 7 and slot 255 % 32 = 31.
constexpr std::int32_t kOpenStation = 127;
constexpr std::int32_t kOpenRack = 7;
constexpr std::int32_t kOpenSlot = 31;
constexpr std::int32_t kSapActivateLength = 40;
// The bounds check in BuildConnect counts the length byte of a connection block up to this value
// at most.
constexpr std::int32_t kConnBlockMax = 31;
// Layout of the result blocks in the data part: the life list has 127 station bytes from offset 8,
// the bus parameters 31 bytes from offset 6. The shapers move them to the front, over the error
// word.
constexpr std::int32_t kLifeListStations = 127;
constexpr std::int32_t kLifeListStationsAt = 8;
constexpr std::int32_t kBusParasLength = 31;
constexpr std::int32_t kBusParasAt = 6;
constexpr std::size_t kAdapterErrorAt = 2;  // u32 error word of the bus functions
constexpr std::size_t kDataSetStatusLength = 3;

// The SRD reply area: its head (the answer bytes' position in the area,
// their length, the area's size, the peer's status, then reserved bytes) and
// the answer bytes after it. The request writes the first four bytes; the
// stack's answer the status and the answer bytes, where the area has room.
constexpr std::uint8_t kSrdReplyTag = 9;
// A size, while the same number below is an offset: the status byte follows directly after the
// four head bytes that the request writes.
constexpr std::int32_t kSrdReplyArea = 4;
constexpr std::int32_t kSrdReplyStatus = 4;
// The status until an answer writes the peer's: no reply data.
constexpr std::uint8_t kSrdNoReply = 0xFF;

// Whether the reply area at r has room for the status of an answer.
bool SrdReplyHasStatus(std::int32_t r) {
  // BuildSrd accepts an area whose four head bytes end exactly at the buffer's end. Such an area
  // has no status byte, so this gives false, and neither the request nor the answer touches the
  // status.
  return r >= kHeaderSize && r + kSrdReplyStatus < kBufferSize;
}

// Answer codes written into response.
constexpr std::uint16_t kRespOk = 0;
// Not just for a receive with more data to come: open, connect, data send and data-set read also
// report success with this code.
constexpr std::uint16_t kRespContinued = 1;
constexpr std::uint16_t kRespComplete = 3;
constexpr std::uint16_t kRespNotConnected = 6;
constexpr std::uint16_t kRespClosed = 7;
constexpr std::uint16_t kRespSrdData = 8;
constexpr std::uint16_t kRespSrdNoData = 10;
constexpr std::uint16_t kRespAborted = 14;
constexpr std::uint16_t kRespTimeout = 16;
constexpr std::uint16_t kRespNoStation = 17;
constexpr std::uint16_t kRespFdlFailed = 21;
constexpr std::uint16_t kRespRejected = 22;
constexpr std::uint16_t kRespDataSetFailed = 48;

// The connection calls return an index or an error in the same type. Taken as a signed number, an
// error with its top bit set turns negative and fails the range check, as does a value beyond the
// table.
bool ValidIndex(trl::Result r) {
  const auto i = static_cast<std::int32_t>(r);
  return i >= 0 && i < kConnTableSize;
}

// Marks the answer for logging and gives the reason. The response code is not set here; each
// shaper writes that itself.
void Fail(Shaped& s, const char* info) {
  s.log = true;
  s.info = info;
}

// The echo of a send or connect covers the rooms the caller reserved, at
// most the buffer's data part.
std::int32_t Echo(const Answer& a) {
  // With rooms of 20 and 100 bytes and a second part present, the echo is 120 bytes. Without a
  // second part it is fill length 1 alone, whatever the rooms are.
  const std::int32_t room1 = a.H16(off::kRoom1);
  const std::int32_t room2 = a.H16(off::kRoom2);
  const std::int32_t f1 = a.H16(off::kFillLength1);
  const std::int32_t f2 = a.H16(off::kFillLength2);
  return std::min(f2 != 0 ? room2 + room1 : f1, kDataSize);
}

// The code is stored in two header fields, and both must always agree.
void SetFdlCode(std::uint8_t* b, std::uint16_t code) {
  Set16(b, off::kResponse, code);
  Set16(b, off::kFdlStatus, code);
}

// --- FDL 3 SRD -------------------------------------------------------------------

Outcome BuildSrd(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  std::uint8_t* d = rq.D();
  const std::uint32_t dev = rq.slot;
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling e_srd",
                 static_cast<int>(dev));
  // The request names its send data and its reply area by offsets from the
  // block start: the send data must lie in what the caller gave, the reply
  // area in the buffer's data part.
  const std::int32_t offset1 = rq.H16(off::kOffset1);
  const std::int32_t offset2 = rq.H16(off::kOffset2);
  const std::int32_t sendLength = b[off::kSendLength];
  // The offsets are 16-bit values widened to 32 bits, so the sums cannot wrap. The send data is
  // checked against the stored bytes, since it must have come with the request; the reply area
  // only against the buffer, since it may lie behind them.
  if (offset1 < kHeaderSize || offset1 + sendLength > rq.Stored() || offset2 < kHeaderSize ||
      offset2 + kSrdReplyArea > kBufferSize) {
    return Outcome::kRefused;
  }
  if (rq.top == nullptr) return Outcome::kRefused;
  // The SAP must be active already: BuildSapActivate makes the table entry under the same PLC
  // number -2, and this only looks it up.
  const trl::Result conn = rq.top->FindConn(kSapPlcNr, b[off::kLocalSap], 0);
  if (!ValidIndex(conn)) return Outcome::kRefused;
  // A reply area beyond the caller's block is answered from this buffer:
  // what lies between holds nothing of an earlier request.
  const std::int32_t headEnd = std::min(offset2 + kSrdReplyTag, kBufferSize);
  // With a reply area at 200 and 150 bytes stored, headEnd is 209 and the bytes 150 to 208 are
  // cleared.
  if (rq.Stored() < headEnd) {
    std::memset(b + rq.Stored(), 0, static_cast<std::size_t>(headEnd - rq.Stored()));
  }
  d[1] = static_cast<std::uint8_t>(sendLength);
  // The job's data starts at the data part, so both block offsets are reduced by the header size.
  // A reply area 40 bytes behind the header is passed on as 40.
  Set16(d, 2, static_cast<std::uint16_t>(offset1 - kHeaderSize));
  Set16(d, 4, static_cast<std::uint16_t>(offset2 - kHeaderSize));
  d[6] = b[off::kRemoteStation];
  d[7] = b[off::kLocalSap];
  d[8] = b[off::kRemoteSap];
  d[9] = b[off::kPriority];
  // This byte is both the first of the head and the distance from the area's start to the answer
  // bytes; ShapeSrd adds it to the area's offset to find them.
  b[offset2] = kSrdReplyTag;
  b[offset2 + 1] = b[off::kReceiveLength];
  Set16(b, static_cast<std::size_t>(offset2) + 2, rq.H16(off::kRoom2));
  // Only a status of 0 makes ShapeSrd report data, so an answer that never writes the status reads
  // as one without data.
  if (SrdReplyHasStatus(offset2)) b[offset2 + kSrdReplyStatus] = kSrdNoReply;
  // The answer may fill the reply area wherever it lies in the data part.
  job.Set(MakeConnNr(dev, b[off::kRemoteStation], 0, 0, conn), 0, kFuncFdl, kSubFuncFdlSRD, d,
          kDataSize);
  return Outcome::kJob;
}

// The code of an FDL function's answer; the request's own data is returned.
void ShapeFdlResult(Answer& a, Shaped& s, std::uint16_t successCode) {
  // The cases go from the specific to the general: a function the stack lacks gives 21, a direct
  // layer 2 error carries its own status, which is passed on, and any other failure gives 21
  // again. The code for success is the caller's choice, because an SRD has two of them.
  std::uint8_t* b = a.B();
  const trl::Result err = a.Err();
  b[off::kOpcode] = 1;
  b[off::kFdlOpcode] = 1;
  if (a.Ok()) {
    SetFdlCode(b, successCode);
  } else if (err == trl::TRL40_FUNC_NOT_IMPLEMENTED) {
    SetFdlCode(b, kRespFdlFailed);
    Fail(s, "L2_FUNC: Res->ErrCode == TRL40_FUNC_NOT_IMPLEMENTED");
  } else if (trl::IsDirectL2Error(err)) {
    SetFdlCode(b, trl::DirectL2Status(err));
    Fail(s, "L2_FUNC: (Res->ErrCode & DIRECT_L2_ERROR) == DIRECT_L2_ERROR");
  } else {
    SetFdlCode(b, kRespFdlFailed);
    Fail(s, "L2_FUNC: else");
  }
  // The data length is that of the request, so the caller gets its own data back behind the
  // header, after a failure too.
  s.n = a.buf.StoredLength - kHeaderSize;
}

void ShapeSrd(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  // The reply area, placed and its head written when the request was taken;
  // its status is the peer's once the stack's answer came.
  const std::int32_t r = a.H16(off::kOffset2);
  const bool replyArea = SrdReplyHasStatus(r);
  // Must be worked out before ShapeFdlResult, which needs it to choose between 8 (data) and 10 (no
  // data).
  const bool withData = replyArea && b[r + kSrdReplyStatus] == 0;
  ShapeFdlResult(a, s, withData ? kRespSrdData : kRespSrdNoData);
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for L2_SRD",
                 static_cast<int>(a.dev));
  // Part 2 is the reply area's head and the reply bytes the answer wrote
  // after it, as many as the job's answer length says, never beyond the
  // buffer; the answer reaches up to its end.
  if (a.Ok() && replyArea) {
    // For an area at 200 with a head of 9 and an answer of 20 bytes, the reply starts at 209, the
    // receive length is 20 and fill length 2 is 29. A negative answer length counts as 0, and a
    // long one ends at the buffer's end.
    const std::int32_t at = std::min<std::int32_t>(r + b[r], kBufferSize);
    const std::int32_t reply = std::clamp(a.job.AnswerLength, 0, kBufferSize - at);
    b[r + 1] = static_cast<std::uint8_t>(reply);
    Set16(b, off::kFillLength2, static_cast<std::uint16_t>(b[r] + reply));
    b[off::kReceiveLength] = static_cast<std::uint8_t>(reply);
    // The reply area may lie before the end of the request's own data. The larger of the two ends
    // counts, so that neither is cut off.
    s.n = std::max(s.n, at + reply - kHeaderSize);
  }
}

// --- FDL 14, 18 SAP activate and deactivate ----------------------------------------

Outcome BuildSapActivate(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling e_sap_activate",
                 static_cast<int>(dev));
  if (rq.top == nullptr) return Outcome::kRefused;
  // Makes the entry that BuildSrd looks up later; without it an SRD over this SAP is refused.
  const trl::Result conn = rq.top->AllocConn(kSapPlcNr, b[off::kRemoteSap], 0);
  if (!ValidIndex(conn)) return Outcome::kRefused;
  job.Set(MakeConnNr(dev, 0, 0, 0, conn), 0, kFuncFdl, kSubFuncFdlActivateSAP, rq.D(),
          kSapActivateLength);
  // Set separately, because PendingJob::Set does not touch the SAP.
  job.sap = b[off::kRemoteSap];
  return Outcome::kJob;
}

void ShapeSapActivate(Answer& a, Shaped& s) {
  ShapeFdlResult(a, s, kRespOk);
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for SAP_ACTIVATE",
                 static_cast<int>(a.dev));
}

Outcome BuildSapDeactivate(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling e_sap_deactivate",
                 static_cast<int>(dev));
  if (rq.top == nullptr) return Outcome::kRefused;
  const trl::Result conn = rq.top->FindConn(kSapPlcNr, b[off::kLocalSap], 0);
  if (!ValidIndex(conn)) return Outcome::kRefused;
  // No data goes with the job: the shaper needs its error code and the stored request, not a
  // result block.
  job.Set(MakeConnNr(dev, 0, 0, 0, conn), 0, kFuncFdl, kSubFuncFdlDeactivateSAP, nullptr, 0);
  job.sap = b[off::kRemoteSap];
  return Outcome::kJob;
}

void ShapeSapDeactivate(Answer& a, Shaped& s) {
  ShapeFdlResult(a, s, kRespOk);
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP Callback for SAP_DEACTIVATE", static_cast<int>(a.dev));
  if (Layer5* top = TopLayer5(a.dev)) top->FreeConn(kSapPlcNr, a.B()[off::kRemoteSap], 0);
}

// --- FDL bus functions: lifelist, direct PLC, bus parameters ----------------------------
// Their jobs write a result block into the data part; the job gets the whole
// part as its room, since layer 5 copies at most the job's length (a length
// of 0 would lose the answer).

std::int32_t SlowTimeout(const Request& rq) { return -std::max(rq.devTimeout, kMinInitTimeoutMs); }

// The code from the u32 error word at data offset 2.
void ShapeAdapterFunc(Answer& a, Shaped& s, const char* failText, bool logNonzeroError) {
  // A failed job whose error word is 0 gave no reason of its own and is answered with 17.
  // Otherwise the low 16 bits of the word become the code: 0x00010005 gives 5, and 0 after a
  // success gives 0. A nonzero word is logged only where the caller asks for it, as the life list
  // does.
  std::uint8_t* b = a.B();
  b[off::kOpcode] = 1;
  b[off::kFdlOpcode] = 1;
  const std::uint32_t error = bytes::LoadLE32(a.D() + kAdapterErrorAt);
  if (!a.Ok() && error == 0) {
    SetFdlCode(b, kRespNoStation);
    Fail(s, failText);
  } else {
    SetFdlCode(b, static_cast<std::uint16_t>(error & 0xFFFF));
    if (error != 0 && logNonzeroError) s.log = true;
  }
}

Outcome BuildLifeList(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling GET_LIFELIST",
                 static_cast<int>(rq.slot));
  // SlowTimeout gives the device's time-out, raised to kMinInitTimeoutMs if it is shorter, with
  // its sign reversed. The direct PLC query passes 0 instead.
  job.Set(MakeConnNr(rq.slot), SlowTimeout(rq), kFuncLifeList, 0, rq.D(), kDataSize);
  return Outcome::kJob;
}

void ShapeLifeList(Answer& a, Shaped& s) {
  std::uint8_t* d = a.D();
  ShapeAdapterFunc(a, s, "GET_LIFELIST: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0", true);
  // Read here, together with the station in d[6], because the move below overwrites both.
  const std::uint32_t error = bytes::LoadLE32(d + kAdapterErrorAt);
  if (error == 0 && a.Ok()) a.B()[off::kLocalStation] = d[6];
  if (s.log) {
    // With an error word of 0 the log flag can only come from a failed job, so the job's own error
    // is traced in place of the empty word.
    trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                   error == 0 ? "Dev %d: SCP Callback for GET_LIFELIST with Res->ErrCode %08X"
                              : "Dev %d: SCP Callback for GET_LIFELIST with pTmp->Error %08X",
                   static_cast<int>(a.dev), static_cast<unsigned>(error == 0 ? a.Err() : error));
  }
  // The list moves 8 bytes forward and is 127 bytes long, so source and target overlap and memcpy
  // would not do.
  std::memmove(d, d + kLifeListStationsAt, kLifeListStations);
  // The length is the same after a failure, so a caller has to look at the response code before it
  // uses the stations.
  Set16(a.B(), off::kFillLength1, kLifeListStations);
  s.n = kLifeListStations;
}

Outcome BuildDirectPlc(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling GET_DIRECTPLC",
                 static_cast<int>(rq.slot));
  job.Set(MakeConnNr(rq.slot), 0, kFuncDirectPLC, 0, rq.D(), kDataSize);
  return Outcome::kJob;
}

void ShapeDirectPlc(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  const std::uint8_t* d = a.D();
  ShapeAdapterFunc(a, s, "GET_DIRECTPLC: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0", false);
  if (bytes::LoadLE32(d + kAdapterErrorAt) == 0 && a.Ok()) {
    // The three addresses go into the header fields; the result block itself stays where it is in
    // the data part.
    b[off::kLocalStation] = d[8];
    b[off::kRemoteStation] = d[7];
    b[off::kRemoteSegment] = d[6];
  }
}

Outcome BuildBusParas(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling GET_BUSPARAS",
                 static_cast<int>(rq.slot));
  job.Set(MakeConnNr(rq.slot), SlowTimeout(rq), kFuncBusParas, 0, rq.D(), kDataSize);
  return Outcome::kJob;
}

void ShapeBusParas(Answer& a, Shaped& s) {
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for GET_BUSPARAS",
                 static_cast<int>(a.dev));
  ShapeAdapterFunc(a, s, "GET_BUSPARAS: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0", false);
  // Bytes 6 to 36 move to 0 to 30, over the error word, so ShapeAdapterFunc has to run first. The
  // ranges overlap, hence memmove.
  std::memmove(a.D(), a.D() + kBusParasAt, kBusParasLength);
  Set16(a.B(), off::kFillLength1, kBusParasLength);
  s.n = kBusParasLength;
}

// --- FDL 43: answered with the request unchanged -------------------------------------

Outcome BuildUnknownFunc01(Request& rq, PendingJob&) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Calling e_unknown_func_01", static_cast<int>(rq.slot));
  // No job is made and the block is left as it came. Send makes the buffer ready, because this
  // builder has not done so, and the service has no shaper.
  return Outcome::kAnswered;
}

// --- DP 0x30 slave diagnosis, 0x31 set slave address ----------------------------------

Outcome BuildSlaveDiagnosis(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Calling e_slave_diagnosis", static_cast<int>(rq.slot));
  // The diagnosis is written into the data part, at most room 1 bytes.
  const std::int32_t room1 = rq.H16(off::kRoom1);
  // Room 1 becomes the job's length, that is the room for its answer. A larger value would let the
  // answer run past the buffer.
  if (room1 > kDataSize) return Outcome::kRefused;
  job.Set(MakeConnNr(rq.slot, rq.B()[off::kSlaveAddress]), 0, kFuncSlaveDiagnosis, 0, rq.D(),
          room1);
  return Outcome::kJob;
}

void ShapeSlaveDiagnosis(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  const bool ok = a.Ok();
  // The diagnosis fills at most the room that the request reserved.
  const std::int32_t room1 = a.H16(off::kRoom1);
  // With 32 bytes of room and an answer length of 40 the caller gets 32; a negative length gives
  // 0. The room is limited again to the data part.
  const std::int32_t length = std::clamp(a.job.AnswerLength, 0, std::min(room1, kDataSize));
  Set16(b, off::kResponse, ok ? kRespOk : kRespRejected);
  Set16(b, off::kFillLength1, static_cast<std::uint16_t>(ok ? length : 0));
  s.n = ok ? length : 0;
  if (!ok) Fail(s, "READ_SLAVE_DIAGNOSIS: Res->ErrCode != TRL40_SUCCESS");
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Calling e_slave_diagnosis result: %04X", static_cast<int>(a.dev),
                 static_cast<unsigned>(Get16(b, off::kResponse)));
}

Outcome BuildSetSlaveAddress(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling e_set_slaveadd",
                 static_cast<int>(rq.slot));
  // The job's data is the address field inside the block, not the data part as in the other
  // builders, and its length is fixed.
  job.Set(MakeConnNr(rq.slot, rq.B()[off::kSlaveAddress]), 0, kFuncSetSlaveAddress, 0,
          rq.B() + off::kSetAddressData, off::kSetAddressLength);
  return Outcome::kJob;
}

void ShapeSetSlaveAddress(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  // Success is 0 here, as with the slave diagnosis, and any failure is 22. No data goes back, so
  // the fill length is cleared.
  Set16(b, off::kResponse, a.Ok() ? kRespOk : kRespRejected);
  Set16(b, off::kFillLength1, 0);
  if (!a.Ok()) Fail(s, "SET_SLAVE_ADDRESS: Res->ErrCode != TRL40_SUCCESS");
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Calling e_set_slave_add result: %04X", static_cast<int>(a.dev),
                 static_cast<unsigned>(Get16(b, off::kResponse)));
}

// --- S7 0 open: answered with a connection-table entry --------------------------------

Outcome BuildOpen(Request& rq, PendingJob&) {
  ScpSubHandleArea& area = rq.area;
  const std::uint32_t dev = rq.slot;
  // ShapeReceive uses this flag to tell a connection that the caller closed from one that broke
  // off. A new open must therefore clear what an earlier disconnect left behind.
  area.LastWasClose = 0;
  if (rq.top == nullptr) return Outcome::kRefused;
  const trl::Result conn = rq.top->GetIndex4Conn(kOpenStation, kOpenRack, kOpenSlot);
  if (!ValidIndex(conn)) return Outcome::kRefused;
  const auto index = static_cast<std::int32_t>(conn);
  const std::uint32_t connNr = MakeConnNr(dev, kOpenStation, kOpenRack, kOpenSlot, conn);
  // From now on the index counts as opened for this sub-handle: BuildRequest lets its other
  // requests through, and BuildConnect refuses the index to other sub-handles.
  area.ConnTable[index] = static_cast<std::int32_t>(connNr);
  // Connection ids start at 1, so 0 is never valid: index 4 is given out as id 5, and BuildRequest
  // turns it back into 4.
  Set16(rq.B(), off::kConnId, static_cast<std::uint16_t>(index + 1));
  Set16(rq.B(), off::kResponse, kRespContinued);
  // Whatever data came with the open is dropped; the answer is the header alone.
  rq.buf.StoredLength = kHeaderSize;
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: L4_OPEN_REQ for conn_id %d",
                 static_cast<int>(dev), static_cast<int>(index));
  return Outcome::kAnswered;
}

// --- S7 1 connect, 32 data-set connect -------------------------------------------------

// The connect data: A = d[1] (TSAP 1 length), B = d[2 + A], C = d[3 + A + B]
// (TSAP 2 length); every byte the parse reads lies inside fill_length_1.
Outcome BuildConnect(Request& rq, PendingJob& job) {
  // For example A = 2, B = 6 and C = 2 put B at d[4], the station at d[9], C at d[11], TSAP 2 at
  // d[12] and d[13], and an optional connection block at d[15]. Each length byte is checked before
  // the next position is worked out from it.
  std::uint8_t* b = rq.B();
  std::uint8_t* d = rq.D();
  const std::uint32_t dev = rq.slot;
  const std::int32_t connIndex = rq.connIndex;
  const std::uint8_t opcode = b[off::kOpcode];
  const std::int32_t f1 = rq.H16(off::kFillLength1);
  const std::int32_t f2 = rq.H16(off::kFillLength2);
  if (rq.top == nullptr || f1 > rq.DataPresent()) return Outcome::kRefused;
  if (f1 < 2) return Outcome::kRefused;
  // An index that another sub-handle's connection id names is not this
  // one's to connect.
  for (std::int32_t k = 0; k < kAreaCount; ++k) {
    if (k != rq.sub && rq.block.Areas[k].ConnTable[connIndex] >= 0) return Outcome::kRefused;
  }
  const std::int32_t a = d[1];
  // Makes sure that B at d[2 + A] can be read: with A = 2 that is d[4], so at least 5 bytes are
  // needed.
  if (3 + a > f1) return Outcome::kRefused;
  const std::int32_t bLen = d[2 + a];
  if (4 + a + bLen > f1) return Outcome::kRefused;
  const std::int32_t c = d[3 + a + bLen];
  // The first test covers the station byte at d[7 + A], which can lie beyond the lengths checked
  // so far when B is short. The others cover TSAP 2 and the byte with rack and slot.
  if (8 + a > f1 || 4 + a + bLen + c > f1 || (c == 2 && 6 + a + bLen > f1)) {
    return Outcome::kRefused;
  }
  const std::int32_t station = d[7 + a] & 0x7F;
  std::int32_t rack = 0;
  std::int32_t slotNr = 0;
  if (c == 2) {
    // The upper three bits are the rack and the lower five the slot: 0x22 is rack 1, slot 2. With
    // a TSAP 2 of any other length both stay 0.
    rack = d[5 + a + bLen] / 32;
    slotNr = d[5 + a + bLen] % 32;
  }
  const std::int32_t blockAt = a + bLen + c + 5;
  const std::uint8_t* connBlock = nullptr;
  if (f1 > blockAt) {
    // The block starts with its own length byte. With the block at 15 and a length byte of 40, 31
    // is counted, so fill length 1 must be at least 15 + 1 + 31 = 47.
    if (blockAt + 1 + std::min<std::int32_t>(d[blockAt], kConnBlockMax) > f1) {
      return Outcome::kRefused;
    }
    connBlock = d + blockAt;
  }
  std::intptr_t valueA = 0;
  std::int32_t valueB = 0;
  if (opcode == kL4DataSetConnect && f2 != 0) {
    // The caller counts offset 2 with the header length it states itself, which need not be
    // kHeaderSize. An offset equal to that stated length therefore means the first byte of the
    // data part.
    const std::int32_t part2 =
        static_cast<std::int32_t>(rq.H16(off::kOffset2)) - b[off::kHeaderLength] + kHeaderSize;
    if (part2 < 0 || part2 + f2 > rq.Stored()) return Outcome::kRefused;
    valueA = reinterpret_cast<std::intptr_t>(b + part2);
    valueB = f2;
  }
  const std::uint32_t connNr =
      MakeConnNr(dev, static_cast<std::uint32_t>(station), static_cast<std::uint32_t>(rack),
                 static_cast<std::uint32_t>(slotNr), static_cast<std::uint32_t>(connIndex));
  // Entered before the job runs. A failed connect does not take the entry back; the answer to a
  // disconnect does.
  rq.area.ConnTable[connIndex] = static_cast<std::int32_t>(connNr);
  // The send spacing in Pace counts from the connect, so the first data request may have to wait
  // as well.
  rq.area.LastSendTime = base::GetMilliSecs();
  rq.top->SetConnParas4Index(connIndex, station, rack, slotNr, a, d + 2, c, d + a + bLen + 4,
                             connBlock, valueA, valueB);
  trace::DevLine(
      dev, trace::kModScp, trace::kLevelEvent,
      opcode == kL4DataSetConnect
          ? "Dev %d: SCP: L4_CONNECT_REQ (DSConnect) with Userval %d and fill_length_1 %d, "
            "fill_length_2 %d"
          : "Dev %d: SCP: L4_CONNECT_REQ with Userval %d and fill_length_1 %d, fill_length_2 "
            "%d",
      static_cast<int>(dev), static_cast<int>(rq.userVal), static_cast<int>(f1),
      static_cast<int>(f2));
  trace::DevDump(dev, trace::kModScp, trace::kLevelEvent, "SCP Out", b, rq.Stored());
  job.Set(connNr, 0, kFuncConnect, 0, d, f1);
  return Outcome::kJob;
}

// Gives 1 for success, 22 for a refusal by the peer or a connect that cannot be made, and 16 for
// any other failure. The caller can thus tell a refusal, which came at once, from a peer that did
// not answer.
void ShapeConnect(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  const std::uint32_t dev = a.dev;
  if (a.Ok()) {
    Set16(b, off::kResponse, kRespContinued);
    trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Connect successfull",
                   static_cast<int>(dev));
  } else if (a.Err() == trl::TRL40_DISCONNECT_REQUEST || ConnectRefused(a.Err())) {
    Set16(b, off::kResponse, kRespRejected);
    Fail(s, a.Err() == trl::TRL40_DISCONNECT_REQUEST
                ? "L4_PLC_CONNECT: Res->ErrCode == TRL40_DISCONNECT_REQUEST"
                : "L4_PLC_CONNECT: connection refused or not configured");
    trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP Connect not successfull (connection rejected)",
                   static_cast<int>(dev));
  } else {
    Set16(b, off::kResponse, kRespTimeout);
    Fail(s,
         "L4_PLC_CONNECT: Res->ErrCode != TRL40_SUCCESS && Res->ErrCode != "
         "TRL40_DISCONNECT_REQUEST");
    trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP Connect not successfull (connection timeout)",
                   static_cast<int>(dev));
  }
  // The same length is returned after success and failure.
  s.n = Echo(a);
}

// --- S7 6 data ---------------------------------------------------------------------------

// Waits, with the block lock held, until the sub-handle's last data send is
// the device's send spacing ago.
void Pace(Request& rq) {
  const std::int32_t spacing = rq.block.SendSpacing;
  if (spacing <= 0) return;
  std::uint32_t now = base::GetMilliSecs();
  // The signed difference keeps working when the millisecond counter wraps. A last send at
  // 0xFFFFFFF0 with a spacing of 50 is due at 0x22; at 0x10 the difference is 18, so the loop goes
  // on.
  while (static_cast<std::int32_t>(rq.area.LastSendTime + static_cast<std::uint32_t>(spacing) -
                                   now) > 0) {
    if (rq.block.PulseEvent != nullptr) {
      // The event merely wakes the loop early; the clock decides whether the spacing is over.
      // Without an event the thread yields and looks again.
      platform::WaitEvent(rq.block.PulseEvent, kPaceWaitMs);
    } else {
      std::this_thread::yield();
    }
    now = base::GetMilliSecs();
  }
  rq.area.LastSendTime = now;
}

// The whole pattern must lie inside the request: 16 bytes at offset 6 need a length of at least
// 22, and a shorter request is no match.
bool PduMatches(const std::uint8_t* p, std::int32_t length, std::size_t at,
                const std::uint8_t* pattern, std::size_t n) {
  return static_cast<std::size_t>(length) >= at + n && std::memcmp(p + at, pattern, n) == 0;
}

// The NC server shows itself by its first S7 requests; a host taken for it
// that sends none of them within 16 data requests is not.
void NcServerCheck(Request& rq, std::int32_t length) {
  ScpDeviceBlock& blk = rq.block;
  // Ends the check for good once 16 requests were counted, or when the host is not taken for an NC
  // server in the first place.
  if (blk.NcFlag == 0 || blk.NcFrames >= kNcCheckFrames) return;
  static constexpr std::uint8_t kJob[] = {0x32, 0x01, 0x00, 0x00};
  static constexpr std::uint8_t kUserData[] = {0x32, 0x07, 0x00, 0x00};
  static constexpr std::uint8_t kPattern1[] = {0x00, 0x0C, 0x00, 0x00, 0x04, 0x01, 0x12, 0x08,
                                               0x82, 0x01, 0x00, 0x14, 0x00, 0x01, 0x3B, 0x01};
  std::uint8_t pattern2[] = {0x00, 0x08, 0x00, 0x12, 0x00, 0x01, 0x12, 0x04, 0x11, 0x02,
                             0x01, 0x00, 0xFF, 0x09, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x11,
                             0x12, 0x08, 0x82, 0x41, 0x00, 0x0A, 0x00, 0x01, 0x10, 0x01};
  const std::uint8_t* p = rq.D();
  // Bytes 4 and 5 are left out of the comparison: they hold the PDU reference of the S7 header,
  // which changes from request to request.
  if (PduMatches(p, length, 0, kJob, sizeof kJob) && blk.NcPattern[0] == 0 &&
      PduMatches(p, length, 6, kPattern1, sizeof kPattern1)) {
    blk.NcPattern[0] = 1;
  }
  if (PduMatches(p, length, 0, kUserData, sizeof kUserData)) {
    if (blk.NcPattern[1] == 0 && PduMatches(p, length, 6, pattern2, sizeof pattern2)) {
      blk.NcPattern[1] = 1;
    }
    // The third request differs from the second in this one byte. The array is patched in place,
    // which is why it is built anew for each call and is not static like the others.
    pattern2[23] = 0x42;
    if (blk.NcPattern[2] == 0 && PduMatches(p, length, 6, pattern2, sizeof pattern2)) {
      blk.NcPattern[2] = 1;
    }
  }
  ++blk.NcFrames;
  const bool all = blk.NcPattern[0] != 0 && blk.NcPattern[1] != 0 && blk.NcPattern[2] != 0;
  if (blk.NcFrames >= kNcCheckFrames || all) {
    // One recognised request out of three is enough to keep the flag. AnswerAwaitClose depends on
    // it later.
    if (blk.NcPattern[0] == 0 && blk.NcPattern[1] == 0 && blk.NcPattern[2] == 0) blk.NcFlag = 0;
    trace::DevLine(
        rq.slot, trace::kModScp, trace::kLevelEvent,
        "Dev %d: NCDDE-ServerCheck: FramesSend %d, boIsNC %d, boFoundVar1 %d, boFoundVar2 %d, "
        "boFoundVar3 %d",
        static_cast<int>(rq.slot), static_cast<int>(blk.NcFrames), blk.NcFlag, blk.NcPattern[0],
        blk.NcPattern[1], blk.NcPattern[2]);
  }
}

Outcome BuildData(Request& rq, PendingJob& job) {
  const std::int32_t f1 = rq.H16(off::kFillLength1);
  // Checked before Pace, so that a request which is refused anyway neither waits nor uses up a
  // send spacing.
  if (f1 > rq.DataPresent()) return Outcome::kRefused;
  Pace(rq);
  NcServerCheck(rq, f1);
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Sending EOM data with UserVal %d", static_cast<int>(rq.slot),
                 static_cast<int>(rq.userVal));
  trace::DevDump(rq.slot, trace::kModScp, trace::kLevelEvent, "SCP Out", rq.B(), rq.Stored());
  // After new data has gone out, a receive that looks like the last one is a request of its own
  // and must not be dropped as a duplicate.
  rq.area.LastReceiveIndex = -1;
  job.Set(rq.connNr, 0, kFuncData, kSubFuncDataSend, rq.D(), f1);
  return Outcome::kJob;
}

void ShapeDataSend(Answer& a, Shaped& s) {
  // Any failure of a send is reported as 6 (not connected), whatever the job's error was; the log
  // text marks it as a failed send.
  Set16(a.B(), off::kResponse, a.Ok() ? kRespContinued : kRespNotConnected);
  if (!a.Ok()) Fail(s, "SEND_L5_PAKET: Res->ErrCode != TRL40_SUCCESS");
  s.n = Echo(a);
}

// --- S7 7 receive -------------------------------------------------------------------------

// The pending receive again, the rest of a partly fetched answer, or a new
// receive job.
Outcome BuildReceive(Request& rq, PendingJob& job) {
  ScpSubHandleArea& area = rq.area;
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: Sending eReceiveData with UserVal %d for Index %d",
                 static_cast<int>(dev), static_cast<int>(rq.userVal), static_cast<int>(rq.index));
  // The last receive counts as repeated only while it is still pending in another buffer and has
  // the same stored length. Once it is answered, the same request starts a new receive.
  const std::int32_t last = area.LastReceiveIndex;
  if (last >= 0 && last < kBuffersPerArea && last != rq.index &&
      area.BufferState[last] == kBufPending && area.Buffers[last].StoredLength == rq.Stored()) {
    // Compares the header plus fill length 2 plus room 1 bytes, at most what was stored. The saved
    // copy is used because the pending buffer's own data part is the room the job writes into.
    const std::int32_t n = std::min<std::int32_t>(
        rq.H16(off::kFillLength2) + rq.H16(off::kRoom1) + kHeaderSize, rq.Stored());
    if (std::memcmp(area.LastReceiveRequest, b, static_cast<std::size_t>(n)) == 0) {
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP: Duplicated eReceiveData with UserVal %d not inserted!",
                     static_cast<int>(dev), static_cast<int>(rq.userVal));
      return Outcome::kDuplicate;
    }
  }
  if (area.PartialCount > 0) {
    const std::uint16_t connId = rq.H16(off::kConnId);
    for (std::int32_t j = 0; j < kBuffersPerArea; ++j) {
      ScpBuffer& old = area.Buffers[j];
      if (j == rq.index || area.BufferState[j] != kBufPartial ||
          Get16(old.Block, off::kConnId) != connId) {
        continue;
      }
      // With 480 bytes stored and fetched up to 280, 200 are left. Positions that do not fit the
      // buffer count as nothing left, so the copy stays within both buffers.
      std::int32_t rest = old.StoredLength - old.FetchedEnd;
      if (rest < 0 || old.FetchedEnd < kHeaderSize || old.StoredLength > kBufferSize) rest = 0;
      if (rest > 0) {
        std::memcpy(rq.D(), old.Block + old.FetchedEnd, static_cast<std::size_t>(rest));
      }
      // Holds the whole rest even if the caller's room is smaller: with 200 left and a room of 120
      // the answer says 1 and fill length 120, while the stored length still covers all 200.
      rq.buf.StoredLength = rest + kHeaderSize;
      const std::int32_t room1 = rq.H16(off::kRoom1);
      if (rest > room1) {
        Set16(b, off::kResponse, kRespContinued);
        Set16(b, off::kFillLength1, static_cast<std::uint16_t>(room1));
      } else {
        Set16(b, off::kResponse, kRespComplete);
        Set16(b, off::kFillLength1, static_cast<std::uint16_t>(rest));
      }
      old.StoredLength = 0;
      old.FetchedEnd = 0;
      area.BufferState[j] = kBufFree;
      // Counts the buffers in the partial state, so it has to change together with that state; at
      // 0 the search above is skipped.
      --area.PartialCount;
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP Send for ID %d, putting index %d in front with %d bytes",
                     static_cast<int>(dev), static_cast<int>(connId), static_cast<int>(rq.index),
                     static_cast<int>(rest));
      if (area.Window != nullptr) {
        trace::DevLine(dev, trace::kModScp, trace::kLevelDetail,
                       "Dev %d: sending PostMessageW from TRL_SCP_send", static_cast<int>(dev));
      }
      // Passes true where Send and AnswerAwaitClose pass false. Send then finds the buffer ready
      // and leaves it as it is.
      MakeReady(area, rq.index, true);
      return Outcome::kAnswered;
    }
  }
  // Remembered together with a copy of the request, so that a repetition can be recognised while
  // this one is pending.
  area.LastReceiveIndex = rq.index;
  std::memcpy(area.LastReceiveRequest, b,
              static_cast<std::size_t>(std::clamp<std::int32_t>(rq.Stored(), 0, kBufferSize)));
  // The job may fill the whole data part, not just the caller's room 1. A longer packet is kept
  // complete this way and can be fetched in pieces.
  job.Set(rq.connNr, -1, kFuncData, kSubFuncDataReceive, rq.D(), kDataSize);
  return Outcome::kJob;
}

void ShapeReceive(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  const std::uint32_t dev = a.dev;
  const trl::Result err = a.Err();
  const std::int32_t length = a.job.AnswerLength;
  // A length outside the data part is treated as a failure even if the job succeeded, and ends in
  // the last branch below.
  if (a.Ok() && length >= 0 && length <= kDataSize) {
    const std::int32_t room1 = a.H16(off::kRoom1);
    // A packet of 1000 bytes for a room of 400 gives code 1 and fill length 400, while the data
    // length stays 1000 so that the rest is not lost. If it fits, the code is 3.
    if (room1 < length) {
      Set16(b, off::kResponse, kRespContinued);
      Set16(b, off::kFillLength1, static_cast<std::uint16_t>(room1));
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP Callback for partial REC_L5_PAKET with len %d of %d",
                     static_cast<int>(dev), static_cast<int>(room1), static_cast<int>(length));
    } else {
      Set16(b, off::kResponse, kRespComplete);
      Set16(b, off::kFillLength1, static_cast<std::uint16_t>(length));
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP Callback for complete REC_L5_PAKET with len %d",
                     static_cast<int>(dev), static_cast<int>(length));
    }
    s.n = length;
    return;
  }
  Set16(b, off::kFillLength1, 0);
  // After the caller's own disconnect the end of the connection is expected: the answer is 7 and
  // nothing is logged. Without it the same errors are reported as aborted or not connected, and
  // logged.
  const bool closed = a.area.LastWasClose != 0;
  if (err == trl::TRL40_DISCONNECT_REQUEST || err == trl::TRL40_CONNECTION_CLOSED) {
    Set16(b, off::kResponse, closed ? kRespClosed : kRespAborted);
    if (!closed) {
      Fail(s, err == trl::TRL40_DISCONNECT_REQUEST
                  ? "REC_L5_PAKET: Res->ErrCode == TRL40_DISCONNECT_REQUEST"
                  : "REC_L5_PAKET: Res->ErrCode == TRL40_CONNECTION_CLOSED && "
                    "pD->boLastWasClose != true");
    }
  } else if (err == trl::TRL40_NOT_CONNECTED) {
    Set16(b, off::kResponse, closed ? kRespClosed : kRespNotConnected);
    if (!closed) {
      Fail(s, "REC_L5_PAKET: Res->ErrCode == TRL40_NOT_CONNECTED && pD->boLastWasClose != true");
    }
  } else if (err == trl::TRL40_TIMEOUT) {
    Set16(b, off::kResponse, kRespTimeout);
    Fail(s, "REC_L5_PAKET: Res->ErrCode == TRL40_TIMEOUT");
  } else {
    // Any other failure, a success whose data would not fit the buffer
    // included: the data is not copied.
    Set16(b, off::kResponse, kRespAborted);
    if (err == trl::TRL40_ERROR_ADAPTER_REMOVED) {
      Fail(s, "REC_L5_PAKET: Res->ErrCode == TRL40_ERROR_ADAPTER_REMOVED");
    }
  }
  s.n = 0;
}

// --- S7 8 disconnect, 12 close, 13 await close ---------------------------------------------

Outcome BuildDisconnect(Request& rq, PendingJob& job) {
  // Set before the disconnect job exists, because a pending receive may end first and has to see
  // that the close was wanted.
  rq.area.LastWasClose = 1;
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: %s for conn_id %d",
                 static_cast<int>(rq.slot),
                 rq.B()[off::kOpcode] == kL4DisconnectReq ? "L4_DISCONNECT_REQ" : "L4_CLOSE_REQ",
                 static_cast<int>(rq.connIndex));
  // The connection id gives its index back with the answer: every use of
  // the link it counted (a repeated connect) ends with it.
  job.Set(rq.connNr, 0, kFuncDisconnect, kSubFuncDisconnectAll, nullptr, 0);
  return Outcome::kJob;
}

// The await-close request of the same connection is answered when its
// disconnect ends.
void AnswerAwaitClose(Answer& a, std::uint16_t connId) {
  // The await-close request has no job of its own, so it is found by looking through the pending
  // buffers for its opcode and the same connection id. The first match ends the search.
  ScpSubHandleArea& area = a.area;
  for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
    ScpBuffer& other = area.Buffers[i];
    if (area.BufferState[i] != kBufPending || other.Block[off::kSubsystem] != kSubsystemS7 ||
        other.Block[off::kOpcode] != kL4AwaitCloseReq ||
        Get16(other.Block, off::kConnId) != connId) {
      continue;
    }
    area.BufferState[i] = kBufFree;
    trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP: deleting AWAIT_CLOSE with before finishing CLOSE_REQ",
                   static_cast<int>(a.dev));
    // For a host taken for an NC server the waiting request is dropped without an answer; its
    // buffer was freed just before.
    if (a.block.NcFlag == 0) {
      Set16(other.Block, off::kResponse, kRespClosed);
      other.StoredLength = kHeaderSize;
      MakeReady(area, i, false);
    }
    return;
  }
}

void ShapeDisconnect(Answer& a, Shaped& s) {
  AnswerAwaitClose(a, a.H16(off::kConnId));
  // A disconnect that fails is answered with 6, but the index is given back below all the same.
  Set16(a.B(), off::kResponse, a.Ok() ? kRespClosed : kRespNotConnected);
  if (!a.Ok()) Fail(s, "PLC_DISCONNECT: Res->ErrCode != TRL40_SUCCESS");
  // The connection id gives its index back: only now may another
  // connection get it. A second close of the same id releases nothing (the
  // index may be another's by then).
  const std::int32_t index = ConnNrIndex(a.job.ConnNr);
  if (index < 0 || index >= kConnTableSize || a.area.ConnTable[index] < 0) return;
  // Clearing the entry makes BuildRequest refuse further requests with this id until the index is
  // opened or connected again. It also lets other sub-handles connect the index.
  a.area.ConnTable[index] = -1;
  if (Layer5* top = TopLayer5(a.dev)) {
    top->SetConnParas4Index(index, -1, -1, -1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  }
}

// The buffer stays pending without a job until ShapeDisconnect answers it for the same connection.
Outcome BuildAwaitClose(Request&, PendingJob&) { return Outcome::kHeld; }

// --- S7 30 data-set write, 31 data-set read ------------------------------------------------

void DataSetHeader(Request& rq, std::uint8_t tag, std::uint8_t length) {
  // Fills the first four bytes of the data part: tag, the two address bytes in the order of the
  // block, and the length. Whatever stood there is overwritten.
  std::uint8_t* d = rq.D();
  d[0] = tag;
  d[1] = rq.B()[off::kDataSetAddress];
  d[2] = rq.B()[off::kDataSetAddress + 1];
  d[3] = length;
}

// The status bytes of a failed data-set job: the job's status header.
void DataSetFailed(Answer& a, Shaped& s, const char* info) {
  // Takes the three bytes behind the tag of the job's status header into the block, so the data
  // part must still be as the job left it.
  std::memcpy(a.B() + off::kDataSetStatus, a.D() + 1, kDataSetStatusLength);
  Set16(a.B(), off::kResponse, kRespDataSetFailed);
  Fail(s, info);
}

Outcome BuildDataSetWrite(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: DSWrite with UserVal %d", static_cast<int>(rq.slot),
                 static_cast<int>(rq.userVal));
  // Data-set services are refused on devices with a send spacing; their jobs do not go through
  // Pace.
  if (rq.block.SendSpacing != 0) return Outcome::kRefused;
  const std::int32_t f1 = rq.H16(off::kFillLength1);
  if (f1 > rq.DataPresent() || f1 + kDataSetHeader > kDataSize) return Outcome::kRefused;
  // The data has to move back before the header is written, or the header would overwrite its
  // first bytes. The check above leaves room for both.
  std::memmove(rq.D() + kDataSetHeader, rq.D(), static_cast<std::size_t>(f1));
  DataSetHeader(rq, kDataSetWriteTag, static_cast<std::uint8_t>(f1));
  job.Set(rq.connNr, 0, kFuncData, kSubFuncDataSet, rq.D(), f1 + kDataSetHeader);
  return Outcome::kJob;
}

void ShapeDataSetWrite(Answer& a, Shaped& s) {
  if (a.Ok()) {
    Set16(a.B(), off::kResponse, kRespComplete);
    std::memset(a.B() + off::kDataSetStatus, 0, kDataSetStatusLength);
  } else {
    DataSetFailed(a, s, "SEND_L4_PAKET e_DSWrite: Res->ErrCode != TRL40_SUCCESS");
  }
  s.n = std::min<std::int32_t>(a.H16(off::kFillLength1), kDataSize);
}

Outcome BuildDataSetRead(Request& rq, PendingJob& job) {
  trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: DSRead with UserVal %d",
                 static_cast<int>(rq.slot), static_cast<int>(rq.userVal));
  if (rq.block.SendSpacing != 0) return Outcome::kRefused;
  // The length asked for is the room that the caller reserved for the answer.
  DataSetHeader(rq, kDataSetReadTag, static_cast<std::uint8_t>(rq.H16(off::kRoom1)));
  // Only the header goes out; the data part is the answer's room.
  job.Set(rq.connNr, 0, kFuncData, kSubFuncDataSet, rq.D(), kDataSize);
  return Outcome::kJob;
}

void ShapeDataSetRead(Answer& a, Shaped& s) {
  std::uint8_t* b = a.B();
  if (!a.Ok()) {
    Set16(b, off::kFillLength1, 0);
    DataSetFailed(a, s, "SEND_L4_PAKET e_DSRead: Res->ErrCode != TRL40_SUCCESS");
    s.n = 0;
    return;
  }
  // No more than the confirmation brought after its header.
  const std::int32_t length =
      std::clamp<std::int32_t>(a.job.AnswerLength - kDataSetHeader, 0, a.D()[3]);
  Set16(b, off::kFillLength1, static_cast<std::uint16_t>(length));
  Set16(b, off::kResponse, kRespContinued);
  std::memset(b + off::kDataSetStatus, 0, kDataSetStatusLength);
  // Moves the data over the header. The length byte in that header had to be read before this.
  std::memmove(a.D(), a.D() + kDataSetHeader, static_cast<std::size_t>(length));
  trace::DevLine(a.dev, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP Callback for e_DSRead with len %d", static_cast<int>(a.dev),
                 static_cast<int>(length));
  s.n = length;
}

// --- the table ---------------------------------------------------------------------------

constexpr ScpService kServices[] = {
    // FDL (0x22), by service code.
    {kSubsystemFdl, kFdlSrd, ConnUse::kNone, &BuildSrd, &ShapeSrd},
    {kSubsystemFdl, kFdlBusParas, ConnUse::kNone, &BuildBusParas, &ShapeBusParas},
    {kSubsystemFdl, kFdlBusParas2, ConnUse::kNone, &BuildBusParas, &ShapeBusParas},
    {kSubsystemFdl, kFdlSapActivate, ConnUse::kNone, &BuildSapActivate, &ShapeSapActivate},
    {kSubsystemFdl, kFdlSapDeactivate, ConnUse::kNone, &BuildSapDeactivate, &ShapeSapDeactivate},
    {kSubsystemFdl, kFdlDirectPlc, ConnUse::kNone, &BuildDirectPlc, &ShapeDirectPlc},
    {kSubsystemFdl, kFdlLifeList, ConnUse::kNone, &BuildLifeList, &ShapeLifeList},
    {kSubsystemFdl, kFdlLifeList2, ConnUse::kNone, &BuildLifeList, &ShapeLifeList},
    {kSubsystemFdl, kFdlUnknownFunc01, ConnUse::kNone, &BuildUnknownFunc01, nullptr},
    // DP (0x28), by opcode.
    {kSubsystemDp, kDpSlaveDiagnosis, ConnUse::kNone, &BuildSlaveDiagnosis, &ShapeSlaveDiagnosis},
    {kSubsystemDp, kDpSetSlaveAddress, ConnUse::kNone, &BuildSetSlaveAddress,
     &ShapeSetSlaveAddress},
    // S7 (0x40), by opcode.
    {kSubsystemS7, kL4OpenReq, ConnUse::kNone, &BuildOpen, nullptr},
    {kSubsystemS7, kL4ConnectReq, ConnUse::kConnId, &BuildConnect, &ShapeConnect},
    {kSubsystemS7, kL4DataSetConnect, ConnUse::kConnId, &BuildConnect, &ShapeConnect},
    {kSubsystemS7, kL4DataReq, ConnUse::kOpened, &BuildData, &ShapeDataSend},
    {kSubsystemS7, kL4ReceiveReq, ConnUse::kOpened, &BuildReceive, &ShapeReceive},
    {kSubsystemS7, kL4DisconnectReq, ConnUse::kOpened, &BuildDisconnect, &ShapeDisconnect},
    {kSubsystemS7, kL4CloseReq, ConnUse::kOpened, &BuildDisconnect, &ShapeDisconnect},
    {kSubsystemS7, kL4AwaitCloseReq, ConnUse::kOpened, &BuildAwaitClose, nullptr},
    {kSubsystemS7, kL4DataSetWrite, ConnUse::kOpened, &BuildDataSetWrite, &ShapeDataSetWrite},
    {kSubsystemS7, kL4DataSetRead, ConnUse::kOpened, &BuildDataSetRead, &ShapeDataSetRead},
};

// Ids are one more than the table index, so the table size itself is still valid, while 0 would
// lead to index -1.
bool ConnIdValid(std::int32_t connId) { return connId >= 1 && connId <= kConnTableSize; }

// The trace of a request that names no service; refused.
Outcome RefuseUnknown(Request& rq) {
  // Writes a trace line that suits the subsystem; an unknown subsystem leaves none. An S7 request
  // gets here only with a valid connection id, since BuildRequest refuses the others earlier.
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  switch (b[off::kSubsystem]) {
    case kSubsystemFdl:
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP: Sending unknown L2 level func %d, Userval %d",
                     static_cast<int>(dev), static_cast<int>(rq.H16(off::kServiceCode)),
                     static_cast<int>(rq.userVal));
      trace::DevDump(dev, trace::kModScp, trace::kLevelEvent, "SCP Out", b, rq.Stored());
      break;
    case kSubsystemDp:
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: Calling unknown func",
                     static_cast<int>(dev));
      break;
    case kSubsystemS7:
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP: Sending unknown L4 level func %d, Userval %d",
                     static_cast<int>(dev), static_cast<int>(b[off::kOpcode]),
                     static_cast<int>(rq.userVal));
      trace::DevDump(dev, trace::kModScp, trace::kLevelEvent, "SCP Out", b, rq.Stored());
      break;
    default:
      break;
  }
  return Outcome::kRefused;
}

}  // namespace

void PendingJob::Set(std::uint32_t conn, std::int32_t jobTimeout, std::int32_t jobFunc,
                     std::int32_t jobSubFunc, void* jobData, std::int32_t jobLength) {
  // Marks the job for submission and picks the queue from function and subfunction, in place of
  // the default main queue. The SAP is left as it is, so builders that need one set it themselves.
  submit = true;
  connNr = conn;
  timeout = jobTimeout;
  queue = JobQueueFor(jobFunc, jobSubFunc);
  func = jobFunc;
  subFunc = jobSubFunc;
  data = jobData;
  length = jobLength;
}

const ScpService* FindService(const std::uint8_t* block) {
  // FDL services are told apart by the 16-bit service code, the others by the one-byte opcode.
  // ShapeFdlResult may therefore overwrite the opcode of an FDL block without changing which
  // service it belongs to.
  const std::uint8_t subsystem = block[off::kSubsystem];
  const std::uint16_t code =
      subsystem == kSubsystemFdl ? Get16(block, off::kServiceCode) : block[off::kOpcode];
  for (const ScpService& s : kServices) {
    if (s.subsystem == subsystem && s.code == code) return &s;
  }
  return nullptr;
}

Outcome BuildRequest(Request& rq, PendingJob& job) {
  const ScpService* service = FindService(rq.B());
  // An S7 request other than the open names its connection first.
  const bool namesConn = rq.B()[off::kSubsystem] == kSubsystemS7 &&
                         (service == nullptr || service->conn != ConnUse::kNone);
  // Unknown S7 opcodes are checked as well, so a bad id is refused before the service is looked
  // at. This also keeps the index taken from the id inside ConnTable.
  if (namesConn && !ConnIdValid(rq.H16(off::kConnId))) {
    trace::DevLine(rq.slot, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP: Sending unknown L4 level func %d, Userval %d",
                   static_cast<int>(rq.slot), static_cast<int>(rq.B()[off::kOpcode]),
                   static_cast<int>(rq.userVal));
    return Outcome::kRefused;
  }
  if (service == nullptr) return RefuseUnknown(rq);
  if (service->conn != ConnUse::kNone) rq.connIndex = rq.H16(off::kConnId) - 1;
  if (service->conn == ConnUse::kOpened) {
    // A connection that was never opened has no ConnNr to address.
    const std::int32_t entry = rq.area.ConnTable[rq.connIndex];
    // The entry is negative if this sub-handle never opened or connected the index, or if a
    // disconnect has given it back.
    if (entry < 0) return Outcome::kRefused;
    rq.connNr = static_cast<std::uint32_t>(entry);
  }
  return service->build(rq, job);
}

// Runs once a job has ended. A service without a shaper gives an unchanged Shaped: open and FDL 43
// are answered at once, and an await-close is answered by the disconnect.
Shaped ShapeAnswer(Answer& a) {
  Shaped s;
  const ScpService* service = FindService(a.B());
  if (service != nullptr && service->shape != nullptr) service->shape(a, s);
  return s;
}

}  // namespace scp
