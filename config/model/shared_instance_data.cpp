/*
 * Hashes the program path with 64-bit FNV-1a into a name of fixed length, so equal paths give
 * equal names, and hands an instance's name to its counter.
 */
#include "config/model/shared_instance_data.h"

#include <cstdio>

namespace config {

namespace {
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr const char* kNamePrefix = "ZuvalonPro_Config_SharedInstanceData_";
}  // namespace

SharedInstanceData::SharedInstanceData(const std::string& name) : m_Counter(name) {}

std::string SharedInstanceName(const std::string& programPath) {
  std::uint64_t hash = kFnvOffset;
  // Bytes are taken unsigned, so characters above 127 are not sign-extended; the product wraps
  // modulo 2^64.
  for (unsigned char c : programPath) hash = (hash ^ c) * kFnvPrime;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return kNamePrefix + std::string(hex);
}

}  // namespace config
