/*
 * Calls the exports of the communication DLL and exchanges request blocks over an SCP handle.
 * ScpLibrary::Load() has to succeed before the calls are used, since they go through the bound
 * pointers unchecked. The builder functions make S7 PDUs, which Session wraps in a block with a
 * header, sends and follows up according to the response word. Session::OpenConnection() stores
 * the connection id that later requests carry, so it comes first. Answers left over from earlier
 * requests are set aside and returned beside the real one.
 */
#include "standins/engineering/scp_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/dynlib.h"
#include "platform/export.h"

namespace eng {
namespace {

using OpenFn = std::int32_t(PLATFORM_STDCALL*)(const char*);
using OpenWFn = std::int32_t(PLATFORM_STDCALL*)(const char16_t*, std::uint64_t, std::uint64_t);
using CloseFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t);
using SendFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t, std::uint16_t, void*);
using ReceiveFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t, std::uint16_t, std::uint16_t*,
                                                  std::uint16_t, void*);
using SetHWndFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t, void*);
using SetHWndMsgFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t, void*, std::uint32_t);
using ErrnoFn = std::int32_t (*)();
using GetInfoFn = std::int32_t(PLATFORM_STDCALL*)(const char*, const char*, std::int32_t, void*);

// The exports are kept as untyped pointers, so F has to match the export's signature and calling
// convention exactly.
template <typename F>
F As(void* p) {
  return reinterpret_cast<F>(p);
}

// Low byte first, the order of the block header: 0x1234 is stored as 34 12. The caller makes sure
// that both bytes lie inside b.
void Le16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// A block too short for the word reads as 0, so Response() and ConnId() can be asked of a
// truncated answer.
std::uint16_t Le16(const Bytes& b, std::size_t at) {
  if (b.size() < at + 2) return 0;
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// High byte first, as the PDU's length and address fields need it: 480 is stored as 01 E0.
void Be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// The caller appends exactly paramLen bytes of parameters and then dataLen bytes of data. The
// reference goes in low byte first, unlike the lengths; Session::Pdu() compares its two bytes with
// the answer's as they stand.
Bytes PduHeader(std::uint8_t type, std::uint16_t ref, std::size_t paramLen, std::size_t dataLen) {
  Bytes p(10, 0);
  p[0] = 0x32;
  p[1] = type;
  Le16(p, 4, ref);
  Be16(p, 6, static_cast<std::uint16_t>(paramLen));
  Be16(p, 8, static_cast<std::uint16_t>(dataLen));
  return p;
}

// Answer codes of a data receive.
constexpr std::uint16_t kResponseContinued = 1;
// Only an answer with this response word has its PDU reference checked in Session::Pdu().
constexpr std::uint16_t kResponseComplete = 3;
constexpr std::uint16_t kMaxData = 1024;
// The PDU reference in an S7 header.
constexpr std::size_t kPduRefAt = 4;
constexpr std::size_t kPduRefEnd = 6;
// The subsystem and the opcode in a request and its answer.
constexpr std::size_t kSubsystemAt = 12;
constexpr std::size_t kOpcodeAt = 13;
constexpr std::uint8_t kSubsystemS7 = 0x40;
// Late answers skipped for one request at most, before it counts as failed.
constexpr std::size_t kMaxLateAnswers = 8;

}  // namespace

ScpLibrary::~ScpLibrary() { Unload(); }

// Drops a library loaded before. After a failure no library is held and the pointers are null;
// error may be null when the reason is not wanted.
bool ScpLibrary::Load(const std::string& fullPath, std::string* error) {
  Unload();
  lib_ = platform::LoadLibraryByPath(fullPath);
  if (lib_ == nullptr) {
    if (error) *error = "cannot load " + fullPath;
    return false;
  }
  const platform::Binding entries[] = {
      platform::Bind("SCP_open", open_),          platform::Bind("SCP_openW", openW_),
      platform::Bind("SCP_close", close_),        platform::Bind("SCP_send", send_),
      platform::Bind("SCP_receive", receive_),    platform::Bind("SetSinecHWnd", setHWnd_),
      platform::Bind("SetSinecHWndMsg", setHWndMsg_), platform::Bind("SCP_get_errno", errno_),
      platform::Bind("SCP_GetInfo", getInfo_)};
  const char* missing = nullptr;
  if (!platform::BindAll(lib_, entries, &missing)) {
    if (error) *error = std::string("export missing: ") + missing;
    Unload();
    return false;
  }
  return true;
}

// Clearing the handle with the pointers lets this run repeatedly, as in the destructor after a
// failed Load(), without freeing the library twice.
void ScpLibrary::Unload() {
  if (lib_ != nullptr) platform::FreeLibraryHandle(lib_);
  lib_ = open_ = openW_ = close_ = send_ = receive_ = setHWnd_ = setHWndMsg_ = errno_ =
      getInfo_ = nullptr;
}

std::int32_t ScpLibrary::Open(const std::string& name) const { return As<OpenFn>(open_)(name.c_str()); }
std::int32_t ScpLibrary::OpenW(const std::u16string& logName) const {
  return As<OpenWFn>(openW_)(logName.c_str(), 0, 0);
}
std::int32_t ScpLibrary::Close(std::int32_t handle) const { return As<CloseFn>(close_)(handle); }
// The length is passed in 16 bits, so block has to stay below 65536 bytes.
std::int32_t ScpLibrary::Send(std::int32_t handle, Bytes& block) const {
  return As<SendFn>(send_)(handle, static_cast<std::uint16_t>(block.size()), block.data());
}
// Hands over a zeroed buffer of kBlockSize bytes, then cuts block to the reported length, capped
// at the buffer's size. A length of 0 leaves it empty, which ReceiveAnswer() takes as no answer.
std::int32_t ScpLibrary::Receive(std::int32_t handle, std::uint16_t timeout, Bytes& block) const {
  block.assign(kBlockSize, 0);
  std::uint16_t length = 0;
  const std::int32_t r = As<ReceiveFn>(receive_)(handle, timeout, &length,
                                                 static_cast<std::uint16_t>(kBlockSize),
                                                 block.data());
  block.resize(std::min<std::size_t>(length, kBlockSize));
  return r;
}
std::int32_t ScpLibrary::SetHWnd(std::int32_t handle, void* window) const {
  return As<SetHWndFn>(setHWnd_)(handle, window);
}
std::int32_t ScpLibrary::SetHWndMsg(std::int32_t handle, void* window, std::uint32_t message) const {
  return As<SetHWndMsgFn>(setHWndMsg_)(handle, window, message);
}
std::int32_t ScpLibrary::Errno() const { return As<ErrnoFn>(errno_)(); }
// info has kInfoSize bytes even when the call fails, so a caller can index it before looking at
// the result.
std::int32_t ScpLibrary::GetInfo(const std::string& device, const std::string& ownText,
                                 std::int32_t level, Bytes& info) const {
  info.assign(kInfoSize, 0);
  return As<GetInfoFn>(getInfo_)(device.c_str(), ownText.c_str(), level, info.data());
}

// The data area is as large as the data or room, whichever is more, up to 1024 bytes; longer data
// is cut. Used length and area size are written apart: no data with a room of 1024 gives 0 at
// offset 16 and 1024 at offset 19.
Bytes S7Request(std::uint8_t opcode, std::uint16_t connId, const Bytes& data, std::uint16_t room) {
  const std::size_t n = std::min<std::size_t>(std::max<std::size_t>(data.size(), room), 1024);
  Bytes b(kHeaderSize + n, 0);
  b[4] = kHeaderSize;
  Le16(b, 5, 0x1234);
  b[7] = 2;
  b[kSubsystemAt] = kSubsystemS7;
  b[13] = opcode;
  Le16(b, 14, 0x00FF);
  Le16(b, 16, static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), n)));
  Le16(b, 19, static_cast<std::uint16_t>(n));
  Le16(b, 21, kHeaderSize);
  Le16(b, 34, connId);
  if (opcode == 1) {
    b[42] = 0x02;
    b[44] = 0x72;
  }
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), n)),
            b.begin() + kHeaderSize);
  return b;
}

// Rack and slot share one byte, the slot in the low five bits: rack 1, slot 3 gives 0x23. A slot
// above 31 would run into the rack's bits.
Bytes ConnectData(std::uint8_t station, std::uint8_t rack, std::uint8_t slot) {
  return {0x00, 0x02, 0x01, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00, station, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01,
          static_cast<std::uint8_t>(rack * 32 + slot), 0x00, 0x00, 0x00, 0x00};
}

// The requested PDU size fills the last two parameter bytes; 960 becomes 03 C0.
Bytes SetupCommunicationPdu(std::uint16_t ref, std::uint16_t pduSize) {
  Bytes param = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  Be16(param, 6, pduSize);
  Bytes p = PduHeader(1, ref, param.size(), 0);
  p.insert(p.end(), param.begin(), param.end());
  return p;
}

// The parameters are fixed; id and index travel in the data part, behind a length word of 4 that
// covers them. Id 0x0011 with index 0 gives FF 09 00 04 00 11 00 00.
Bytes ReadSzlPdu(std::uint16_t ref, std::uint16_t id, std::uint16_t index) {
  const Bytes param = {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00};
  Bytes data = {0xFF, 0x09, 0x00, 0x04, 0, 0, 0, 0};
  Be16(data, 4, id);
  Be16(data, 6, index);
  Bytes p = PduHeader(7, ref, param.size(), data.size());
  p.insert(p.end(), param.begin(), param.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

Bytes ReadAreaPdu(std::uint16_t ref, std::uint8_t area, std::uint16_t db, std::uint32_t start,
                  std::uint16_t count) {
  Bytes param = {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0, 0, 0, 0, area, 0, 0, 0};
  Be16(param, 6, count);
  Be16(param, 8, db);
  // The start is sent as a bit address in three bytes: byte 10 becomes bit 80, sent as 00 00 50.
  // Starts above 2097151 no longer fit, and their upper bits are lost.
  const std::uint32_t bit = start * 8;
  param[11] = static_cast<std::uint8_t>(bit >> 16);
  param[12] = static_cast<std::uint8_t>(bit >> 8);
  param[13] = static_cast<std::uint8_t>(bit);
  Bytes p = PduHeader(1, ref, param.size(), 0);
  p.insert(p.end(), param.begin(), param.end());
  return p;
}

// The word sits where S7Request() puts 0x00FF in a request.
std::uint16_t Response(const Bytes& block) { return Le16(block, 14); }
std::uint16_t FillLength1(const Bytes& block) { return Le16(block, 16); }
std::uint16_t ConnId(const Bytes& block) { return Le16(block, 34); }

// Takes the shorter of the stated length and what really arrived: a header that states 200 bytes
// with 50 behind it yields 50.
Bytes AnswerData(const Bytes& block) {
  if (block.size() <= kHeaderSize) return {};
  const std::size_t n = std::min<std::size_t>(FillLength1(block), block.size() - kHeaderSize);
  return Bytes(block.begin() + kHeaderSize,
               block.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + n));
}

// max counts bytes, not characters: 01 02 03 with max 2 gives "01 02 ...".
std::string Hex(const Bytes& bytes, std::size_t max) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  if (bytes.size() > max) s += " ...";
  return s;
}

// Pairs digits in order, skipping separators even within a pair, so "3 2" gives 0x32. Another
// character or an odd number of digits gives false, and out then keeps the bytes read so far.
bool ParseHex(const std::string& text, Bytes& out) {
  out.clear();
  int nibble = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const int v = std::isdigit(static_cast<unsigned char>(c))
                      ? c - '0'
                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return nibble < 0;
}

// A failed send returns at once, without waiting for an answer.
Session::Result Session::Exchange(Bytes request) {
  if (scp_.Send(handle_, request) != 0) {
    Result r;
    r.error = scp_.Errno();
    r.failedCall = "SCP_send";
    return r;
  }
  // An answer to an earlier S7 request of another kind (a connect whose
  // receive gave up) may come first: the answer is the one of this opcode.
  // (Other subsystems' answers carry opcodes of their own.)
  const auto isS7 = [](const Bytes& b) { return b.size() > kOpcodeAt && b[kSubsystemAt] == kSubsystemS7; };
  std::vector<Bytes> late;
  Result r = ReceiveAnswer();
  // Blocks of other subsystems are returned as they come, and an empty or short answer ends the
  // loop because its ok is false.
  while (r.ok && isS7(request) && isS7(r.block) && r.block[kOpcodeAt] != request[kOpcodeAt]) {
    if (late.size() == kMaxLateAnswers) {
      r.ok = false;
      break;
    }
    late.push_back(AnswerData(r.block));
    r = ReceiveAnswer();
  }
  r.late = std::move(late);
  return r;
}

// A successful call with an empty block sets noAnswer; a block shorter than the header leaves both
// noAnswer and ok false. Callers check ok before they use the header's fields.
Session::Result Session::ReceiveAnswer() {
  Result r;
  if (scp_.Receive(handle_, timeout_, r.block) != 0) {
    r.error = scp_.Errno();
    r.failedCall = "SCP_receive";
    return r;
  }
  r.noAnswer = r.block.empty();
  r.ok = r.block.size() >= kHeaderSize;
  return r;
}

// The id is taken from any answer with a whole header, whatever its response word; otherwise the
// earlier id stays.
Session::Result Session::OpenConnection() {
  Result r = Exchange(S7Request(0, 0, {}));
  if (r.ok) connId_ = ConnId(r.block);
  return r;
}

Session::Result Session::Connect(std::uint8_t station, std::uint8_t rack, std::uint8_t slot) {
  return Exchange(S7Request(1, connId_, ConnectData(station, rack, slot)));
}

// Sends the PDU with opcode 6 and, when the answer says continued, fetches the result with opcode
// 7. An answer that is already complete is returned without a fetch.
Session::Result Session::Pdu(const Bytes& pdu) {
  // An answer that a PLC sent late for an earlier request may come first:
  // this request's answer is the one that carries its reference. A receive
  // left waiting for that earlier request can even end before this send is
  // confirmed, so late answers are skipped in both places.
  std::vector<Bytes> late;
  const auto isLate = [&](const Result& got) {
    // Failed exchanges, other response words and PDUs too short to hold a reference never count as
    // late, so they end the loops below and reach the caller.
    if (!got.ok || Response(got.block) != kResponseComplete || pdu.size() < kPduRefEnd)
      return false;
    const Bytes answer = AnswerData(got.block);
    // After sending reference 5, an answer with 04 00 at bytes 4 and 5 is late, one with 05 00 is
    // the right one.
    return answer.size() >= kPduRefEnd &&
           !std::equal(pdu.begin() + kPduRefAt, pdu.begin() + kPduRefEnd,
                       answer.begin() + kPduRefAt);
  };
  // Keeps a late answer; false when too many came.
  const auto keepLate = [&](Result& got) {
    if (late.size() == kMaxLateAnswers) {
      got.ok = false;
      return false;
    }
    late.push_back(AnswerData(got.block));
    return true;
  };
  // Late answers of other kinds that the exchanges met count as well.
  const auto exchange = [&](Bytes request) {
    Result got = Exchange(std::move(request));
    late.insert(late.end(), got.late.begin(), got.late.end());
    return got;
  };
  // If a late answer comes first, this send's own answer is still due, so the loop below only
  // receives again; sending again would repeat the request.
  Result r = exchange(S7Request(6, connId_, pdu));
  while (isLate(r) && keepLate(r)) r = ReceiveAnswer();
  if (r.ok && Response(r.block) == kResponseContinued) {
    do {
      // A late answer has used up the fetch it came for, so each round sends a new one.
      r = exchange(S7Request(7, connId_, {}, kMaxData));
    } while (isLate(r) && keepLate(r));
  }
  // late already includes what the exchanges skipped, so nothing in r.late is lost here.
  r.late = std::move(late);
  return r;
}

// connId_ keeps its value after the close, until OpenConnection() gets a new one.
Session::Result Session::CloseConnection() { return Exchange(S7Request(12, connId_, {})); }

}  // namespace eng
