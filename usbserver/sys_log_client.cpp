#include "usbserver/sys_log_client.h"

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "platform/module.h"
#include "platform/thread.h"

namespace usbsvr {

SysLogClient::SysLogClient(std::string pipeName, std::uint32_t writeWaitMs)
    : pipeName_(std::move(pipeName)), writeWaitMs_(writeWaitMs) {}

SysLogClient::~SysLogClient() { Close(); }

void SysLogClient::Open(const std::string& identifier, std::uint32_t facility) {
  std::lock_guard<std::mutex> lk(lock_);
  identifier_ = identifier;
  facility_ = facility;
  open_ = true;
  triedBefore_ = false;
  Connect();
}

bool SysLogClient::IsOpen() const {
  std::lock_guard<std::mutex> lk(lock_);
  return open_;
}

bool SysLogClient::Connect() {
  if (pipe_ != nullptr) return true;
  const std::uint32_t now = base::GetMilliSecs();
  if (triedBefore_ && now - lastTry_ < kRetryMs) return false;
  triedBefore_ = true;
  lastTry_ = now;
  platform::PipeOpen how = platform::PipeOpen::kFailed;
  pipe_ = platform::OpenPipeClient(pipeName_, &how);
  // Every instance taken: the collector makes the next one at once.
  if (pipe_ == nullptr && how == platform::PipeOpen::kBusy &&
      platform::WaitForPipe(pipeName_, kBusyWaitMs))
    pipe_ = platform::OpenPipeClient(pipeName_, &how);
  // Any local user may serve the collector's name first: the records, with
  // the adapter's traffic in them, go only to a collector of this user or
  // of the system.
  if (pipe_ != nullptr && !platform::PipeServerIsOwnUserOrSystem(pipe_)) {
    platform::ClosePipe(pipe_);
    pipe_ = nullptr;
  }
  return pipe_ != nullptr;
}

bool SysLogClient::Write(std::uint32_t severity, const std::string& text) {
  std::lock_guard<std::mutex> lk(lock_);
  if (!open_ || !Connect()) return false;
  std::vector<std::uint8_t> record(kSysLogHeadSize);
  bytes::StoreLE32(record.data(), facility_);
  bytes::StoreLE32(record.data() + 4, severity);
  bytes::StoreLE32(record.data() + 8, platform::ProcessId());
  bytes::StoreLE32(record.data() + 12, platform::CurrentThreadId());
  // The identifier is ours and short; the text takes what room is left.
  const std::size_t idRoom = kSysLogRecordMax - kSysLogHeadSize - 2;
  const std::size_t idLength = identifier_.size() < idRoom ? identifier_.size() : idRoom;
  record.insert(record.end(), identifier_.begin(), identifier_.begin() + static_cast<std::ptrdiff_t>(idLength));
  record.push_back(0);
  const std::size_t textRoom = kSysLogRecordMax - record.size() - 1;
  const std::size_t textLength = text.size() < textRoom ? text.size() : textRoom;
  record.insert(record.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(textLength));
  record.push_back(0);
  if (platform::PipeWrite(pipe_, record.data(), record.size(), writeWaitMs_)) return true;
  // The collector went away or is stuck: look for it again later.
  platform::ClosePipe(pipe_);
  pipe_ = nullptr;
  return false;
}

void SysLogClient::Flush() {
  // Every write completes before Write returns; taking the lock waits for
  // the one under way.
  std::lock_guard<std::mutex> lk(lock_);
}

void SysLogClient::Close() {
  std::lock_guard<std::mutex> lk(lock_);
  open_ = false;
  platform::ClosePipe(pipe_);
  pipe_ = nullptr;
}

}  // namespace usbsvr
