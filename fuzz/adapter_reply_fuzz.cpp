// Feeds arbitrary bytes, as received from the network, to every parser of the
// adapters' replies: both generations' search replies, the PRO read and
// status replies and the classic frames. Each must stay inside the bytes it
// was given and keep its own rules about what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

using namespace adapterclients;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ConstBytes in(data, size);

  if (auto r = pro::DecodeSearchReply(in)) {
    // Accepted only with the whole record its version calls for, and its
    // unused bytes zero.
    const std::size_t used = pro::RecordBytesInUse(pro::RecordVersion(*r));
    if (size < 5 + used || pro::MessageLength(data) > size) __builtin_trap();
    const auto* b = reinterpret_cast<const std::uint8_t*>(&*r);
    for (std::size_t i = used; i < pro::kRecordSize; ++i)
      if (b[i] != 0) __builtin_trap();
  }
  if (auto r = pro::DecodeReadReply(in)) {
    if (size < 5 + pro::RecordBytesInUse(pro::RecordVersion(*r)) || data[4] != ' ')
      __builtin_trap();
  }
  if (pro::IsWriteReply(in)) {
    const int result = pro::EvaluateStatus(in.first(pro::MessageLength(data)));
    if (result < -1 || result > 255) __builtin_trap();
  }

  if (auto reply = classic::DecodeHiniHeader(in)) {
    if (size < classic::kHiniHeaderSize) __builtin_trap();
    (void)reply->status;
  }
  if (classic::DecodeSearchRecord(in) && size < classic::kHiniDatagramSize) __builtin_trap();
  if (classic::DecodeIpSettings(in) && size < 37) __builtin_trap();
  if (classic::DecodeBusParameters(in) && size < 39) __builtin_trap();
  if (classic::DecodeInformation(in) && size < 40) __builtin_trap();
  if (classic::DecodeDownloadTotal(in) && size < 12) __builtin_trap();
  if (size >= classic::kFrameHeadSize && classic::FrameLength(data) > classic::kFrameHeadSize + 255)
    __builtin_trap();
  return 0;
}
