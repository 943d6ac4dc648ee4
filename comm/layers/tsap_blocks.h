// The blocks by which the S7 connection layer answers the transport layer's
// eTSAPReq and eFuncReq; shared by layer 5 and the RFC 1006 layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace comm {

// The answer of the layer above to eTSAPReq: the TSAPs of the connection.
#pragma pack(push, 1)
struct TsapPairBlock {
  std::uint32_t localTsapLength;
  std::uint8_t localTsap[16];
  std::uint32_t remoteTsapLength;
  std::uint8_t remoteTsap[16];
};
#pragma pack(pop)
static_assert(sizeof(TsapPairBlock) == 40);
static_assert(offsetof(TsapPairBlock, remoteTsapLength) == 20);

// The answer of the layer above to eFuncReq: a routing flag (0 no routing),
// then a length byte a with a bytes of the first routing part and a length
// byte b with b bytes of the second, packed one after the other.
#pragma pack(push, 1)
struct RoutingTsapBlock {
  std::uint8_t routing;
  std::uint8_t parts[32];
};
#pragma pack(pop)
static_assert(sizeof(RoutingTsapBlock) == 33);
inline constexpr std::size_t kRoutingTsapBlockSize = sizeof(RoutingTsapBlock);

}  // namespace comm
