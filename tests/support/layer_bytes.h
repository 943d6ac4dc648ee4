// Layer test kit: byte vectors for the packets and request blocks that the
// transport layers' tests build (joined parts, the TSAP pair a layer above
// answers eTSAPReq with).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/tsap_blocks.h"

namespace testkit {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A TsapPairBlock with the given TSAP bytes and stated lengths (which a
// hostile layer above may set apart from the bytes).
inline Bytes TsapPair(const Bytes& local, const Bytes& remote, std::uint32_t localLength,
                      std::uint32_t remoteLength) {
  Bytes b(sizeof(comm::TsapPairBlock), 0);
  bytes::StoreLE32(b.data() + offsetof(comm::TsapPairBlock, localTsapLength), localLength);
  std::copy(local.begin(), local.end(), b.begin() + offsetof(comm::TsapPairBlock, localTsap));
  bytes::StoreLE32(b.data() + offsetof(comm::TsapPairBlock, remoteTsapLength), remoteLength);
  std::copy(remote.begin(), remote.end(), b.begin() + offsetof(comm::TsapPairBlock, remoteTsap));
  return b;
}

inline Bytes TsapPair(const Bytes& local, const Bytes& remote) {
  return TsapPair(local, remote, static_cast<std::uint32_t>(local.size()),
                  static_cast<std::uint32_t>(remote.size()));
}

}  // namespace testkit
