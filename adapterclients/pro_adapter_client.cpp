/*
 * Finds PRO adapters by UDP broadcast, and over TCP reads or writes an adapter's record or changes
 * its password, using the sockets of the base class. Search fills results_ and GetResults copies
 * from it; the other operations leave it alone. Each TCP operation connects, sends a whole
 * request, receives one framed reply and turns it into a pro result code, with transport failures
 * reported as pro::kErrTimeout. The result list, the write and password requests and the reply to
 * a read are overwritten before their memory is released.
 */
#include "adapterclients/pro_adapter_client.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace adapterclients {

namespace {

const AdapterTransport::Framing kProFraming{2, &pro::MessageLength};

// Clears a buffer that held a record or a password on every way out.
template <typename T>
struct WipeOnExit {
  // A reference, so the guard must be declared after the object it wipes: locals are destroyed in
  // reverse order, and the data then still exists. It clears the object's own bytes only, which
  // suits arrays and plain records but not a vector's heap block.
  T& data;
  ~WipeOnExit() { WipeBytes(&data, sizeof data); }
};

}  // namespace

std::unique_ptr<ProAdapterClient> ProAdapterClient::Create() {
  auto client = std::make_unique<ProAdapterClient>();
  // Null comes back instead of an uninitialised client; ProAdapter_Init tests for that.
  if (!client->initialised()) client.reset();
  return client;
}

ProAdapterClient::ProAdapterClient() : AdapterTransport(pro::kLocalUdpPort, pro::kRemoteUdpPort) {}

ProAdapterClient::~ProAdapterClient() { ClearResults(); }

void ProAdapterClient::ClearResults() {
  // The wipe must precede clear(), which sets the size to 0 but leaves the old bytes in the block.
  if (!results_.empty()) WipeBytes(results_.data(), results_.size() * sizeof results_[0]);
  results_.clear();
}

void ProAdapterClient::GrowResults() {
  // Moved by hand: a reallocation would free the old block with the
  // records' passwords still in it.
  std::vector<pro::ProAdapterRecord> grown;
  // Reserving first lets assign fill the block without another allocation. A full list of 8 gets
  // room for at least 16.
  grown.reserve(results_.size() + 8);
  grown.assign(results_.begin(), results_.end());
  // Wipes the old block while results_ still owns it; after the swap it belongs to grown and is
  // freed on return.
  ClearResults();
  results_.swap(grown);
}

int ProAdapterClient::Search(std::uint32_t timeoutMs) {
  ClearResults();
  if (results_.capacity() == 0) results_.reserve(8);
  const auto request = pro::EncodeReadRequest();
  if (!BroadcastRequest(request)) return 0;

  // The callback answers false even for a good record, so that the wait goes on and further
  // adapters can reply.
  WaitReplies(
      timeoutMs,
      [this](bytes::ConstBytes datagram) {
        auto record = pro::DecodeSearchReply(datagram);
        if (!record) return false;
        WipeOnExit<pro::ProAdapterRecord> wipe{*record};
        // An adapter that replies twice is listed once, by its serial number.
        for (const auto& known : results_)
          if (pro::SameSerialNumber(known, *record)) return false;
        // Must come before push_back, which on a full vector would reallocate by itself and free
        // the old block unwiped.
        if (results_.size() == results_.capacity()) GrowResults();
        results_.push_back(*record);
        return false;
      },
      false);
  return static_cast<int>(results_.size());
}

int ProAdapterClient::GetResults(pro::ProAdapterRecord* records, int maximum) const {
  if (records == nullptr || maximum <= 0) return 0;
  // The cast is sound only after the test for maximum <= 0. With 5 results and a maximum of 3, the
  // first 3 are copied.
  const std::size_t n = std::min(results_.size(), static_cast<std::size_t>(maximum));
  if (n > 0) std::memcpy(records, results_.data(), n * sizeof results_[0]);
  return static_cast<int>(n);
}

int ProAdapterClient::ReadParas(std::uint32_t address, std::uint16_t port,
                                pro::ProAdapterRecord& record) {
  if (!ConnectTcp(address, port, kConnectTimeoutMs)) return pro::kErrTimeout;
  const auto request = pro::EncodeReadRequest();
  if (SendTcp(request.data(), static_cast<std::uint32_t>(request.size())) !=
      static_cast<std::int32_t>(request.size()))
    return pro::kErrTimeout;
  std::array<std::uint8_t, kReadReplySize> reply{};
  WipeOnExit<decltype(reply)> wipe{reply};
  const std::uint32_t n = ReceiveTcp(reply.data(), kReadReplySize, kReadReplyTimeoutMs, kProFraming);
  // Only the n bytes received are decoded. The caller's record is assigned after that succeeds, so
  // a failure leaves it as it was.
  auto decoded = pro::DecodeReadReply(bytes::ConstBytes(reply.data(), n));
  if (!decoded) return pro::kErrTimeout;
  record = *decoded;
  // The decoded value is a second copy beside the reply buffer, which the guard does not cover.
  WipeBytes(&*decoded, sizeof *decoded);
  return pro::kResultOk;
}

int ProAdapterClient::WriteParas(std::uint32_t address, std::uint16_t port,
                                 pro::ProAdapterRecord& record) {
  // Ends after at most three sends: version 3 falls to 2, then to 1, and a further length error is
  // returned. The caller's record keeps the lowered version.
  for (;;) {
    const int rc = WriteOnce(address, port, record);
    if (rc != pro::kErrWrongLength) return rc;
    // The adapter takes an older record version: step down and send again.
    const std::uint16_t version = pro::RecordVersion(record);
    if (version == 3) {
      pro::SetRecordVersion(record, 2);
    } else if (version == 2) {
      pro::SetRecordVersion(record, 1);
    } else {
      return rc;
    }
  }
}

int ProAdapterClient::WriteOnce(std::uint32_t address, std::uint16_t port,
                                const pro::ProAdapterRecord& record) {
  auto request = pro::EncodeWriteRequest(record);
  WipeOnExit<decltype(request)> wipeRequest{request};
  // The head plus the bytes that the record's version uses; only the broadcast is cut to this
  // size.
  const std::size_t used = pro::RecordBytesInUse(pro::RecordVersion(record)) + pro::kHeadSize;

  // Address 0 means no single target: the request is broadcast, and the first write reply decides
  // the result.
  if (address == 0) {
    if (!BroadcastRequest(bytes::ConstBytes(request.data(), used))) return pro::kErrTimeout;
    int result = pro::kErrTimeout;
    WaitReplies(
        kWriteReplyTimeoutMs,
        [&result](bytes::ConstBytes datagram) {
          // Only a well-formed reply to a write decides; anything else is
          // passed over.
          if (!pro::IsWriteReply(datagram)) return false;
          // Cuts the datagram to its stated length. This relies on the IsWriteReply test above, as
          // the length is read from the datagram itself.
          result = pro::EvaluateStatus(datagram.first(pro::MessageLength(datagram.data())));
          return true;
        },
        true);
    return result;
  }

  if (!ConnectTcp(address, port, kConnectTimeoutMs)) return pro::kErrTimeout;
  // The adapters are sent the whole record whatever its version says.
  if (SendTcp(request.data(), static_cast<std::uint32_t>(request.size())) !=
      static_cast<std::int32_t>(request.size()))
    return pro::kErrTimeout;
  std::array<std::uint8_t, pro::kWriteRequestSize> reply{};
  const std::uint32_t n =
      ReceiveTcp(reply.data(), static_cast<std::uint32_t>(reply.size()), kWriteReplyTimeoutMs,
                 kProFraming);
  // Also covers n = 0; a status is evaluated only when the whole head has arrived.
  if (n < pro::kHeadSize) return pro::kErrTimeout;
  return pro::EvaluateStatus(bytes::ConstBytes(reply.data(), n));
}

int ProAdapterClient::SetPassword(std::uint32_t address, std::uint16_t port,
                                  const char* oldPassword, const char* newPassword) {
  // Built before connecting, with the guard set at once, so the passwords are wiped even when the
  // connection fails.
  auto request = pro::EncodePasswordRequest(address, oldPassword, newPassword);
  WipeOnExit<decltype(request)> wipe{request};
  if (!ConnectTcp(address, port, kConnectTimeoutMs)) return pro::kErrTimeout;
  if (SendTcp(request.data(), static_cast<std::uint32_t>(request.size())) !=
      static_cast<std::int32_t>(request.size()))
    return pro::kErrTimeout;
  std::array<std::uint8_t, kPasswordReplySize> reply{};
  const std::uint32_t n = ReceiveTcp(reply.data(), kPasswordReplySize, kPasswordReplyTimeoutMs,
                                     kProFraming);
  if (n < pro::kHeadSize) return pro::kErrTimeout;
  return pro::EvaluateStatus(bytes::ConstBytes(reply.data(), n));
}

}  // namespace adapterclients
