// Stand-in for the engineering software's side of the SCP interface: loads
// a communication DLL by full path, binds its exports and exchanges request
// blocks that it builds itself from the SCP block layout (it shares no code
// with the DLL). Used by the engineering_host program, the tests and bench/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kBlockSize = 1104;
inline constexpr std::uint32_t kInfoSize = 4255;

// The exports of a loaded communication DLL.
class ScpLibrary {
 public:
  ScpLibrary() = default;
  ~ScpLibrary();
  ScpLibrary(const ScpLibrary&) = delete;
  ScpLibrary& operator=(const ScpLibrary&) = delete;

  // False with a reason when the library or one of its exports is missing.
  bool Load(const std::string& fullPath, std::string* error);
  // Unloads the library (the exports are gone afterwards).
  void Unload();

  std::int32_t Open(const std::string& name) const;
  std::int32_t OpenW(const std::u16string& logName) const;
  std::int32_t Close(std::int32_t handle) const;
  std::int32_t Send(std::int32_t handle, Bytes& block) const;
  // The answer into block (resized to the answer); out length 0 after a
  // time-out.
  std::int32_t Receive(std::int32_t handle, std::uint16_t timeout, Bytes& block) const;
  std::int32_t SetHWnd(std::int32_t handle, void* window) const;
  std::int32_t SetHWndMsg(std::int32_t handle, void* window, std::uint32_t message) const;
  std::int32_t Errno() const;
  std::int32_t GetInfo(const std::string& device, const std::string& ownText, std::int32_t level,
                       Bytes& info) const;

 private:
  void* lib_ = nullptr;
  void* open_ = nullptr;
  void* openW_ = nullptr;
  void* close_ = nullptr;
  void* send_ = nullptr;
  void* receive_ = nullptr;
  void* setHWnd_ = nullptr;
  void* setHWndMsg_ = nullptr;
  void* errno_ = nullptr;
  void* getInfo_ = nullptr;
};

// Request blocks.
Bytes S7Request(std::uint8_t opcode, std::uint16_t connId, const Bytes& data,
                std::uint16_t room = 0);
// The data of a connect request to station, rack and slot.
Bytes ConnectData(std::uint8_t station, std::uint8_t rack, std::uint8_t slot);
// S7 PDUs.
Bytes SetupCommunicationPdu(std::uint16_t ref, std::uint16_t pduSize = 240);
Bytes ReadSzlPdu(std::uint16_t ref, std::uint16_t id, std::uint16_t index);
Bytes ReadAreaPdu(std::uint16_t ref, std::uint8_t area, std::uint16_t db, std::uint32_t start,
                  std::uint16_t count);

// Answer fields.
std::uint16_t Response(const Bytes& block);
std::uint16_t FillLength1(const Bytes& block);
std::uint16_t ConnId(const Bytes& block);
// The data part actually present.
Bytes AnswerData(const Bytes& block);
std::string Hex(const Bytes& bytes, std::size_t max = 64);
bool ParseHex(const std::string& text, Bytes& out);

// One SCP handle driven as the engineering software does.
class Session {
 public:
  Session(const ScpLibrary& scp, std::int32_t handle, std::uint16_t timeout)
      : scp_(scp), handle_(handle), timeout_(timeout) {}

  struct Result {
    bool ok = false;        // send and receive returned 0 and an answer came
    std::int32_t error = 0;  // SCP errno of a failed call
    const char* failedCall = nullptr;  // "SCP_send" or "SCP_receive" when one failed
    bool noAnswer = false;  // the receive ended without an answer within the wait
    Bytes block;            // the answer
    std::vector<Bytes> late;  // late answers of earlier requests met first (their data)
  };
  // Sends one request block and receives its answer: the first of the
  // request's opcode (answers of other opcodes are late, kept in late).
  Result Exchange(Bytes request);
  // S7 open (takes the connection id) and connect.
  Result OpenConnection();
  Result Connect(std::uint8_t station, std::uint8_t rack, std::uint8_t slot);
  // Sends a PDU (opcode 6) and reads (opcode 7) its answer PDU: the one
  // with the request's PDU reference (answers of earlier requests that come
  // late are skipped and kept in late).
  Result Pdu(const Bytes& pdu);
  Result CloseConnection();
  std::uint16_t connId() const { return connId_; }

 private:
  // Receives the next answer block.
  Result ReceiveAnswer();

  const ScpLibrary& scp_;
  std::int32_t handle_;
  std::uint16_t timeout_;
  std::uint16_t connId_ = 0;
};

}  // namespace eng
