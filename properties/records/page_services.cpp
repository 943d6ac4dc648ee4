#include "properties/records/page_services.h"

#include <cstdio>
#include <utility>

#include "properties/records/data_lock.h"

namespace records {

namespace {

PageServices& Services() {
  static PageServices services;
  return services;
}

constexpr int kDottedIpMaxChars = 64;
constexpr int kDottedIpFields = 4;
constexpr unsigned kFieldMax = 255;

}  // namespace

void SetPageServices(PageServices services) {
  const auto lock = LockDataLayer();
  Services() = std::move(services);
}

const PageServices& GetPageServices() { return Services(); }

void SetStationMapLogDevice(const std::string& name) {
  const auto lock = LockDataLayer();
  Services().stationMapLogDevice = name;
}

std::uint32_t Is64BitOs() { return Services().is64BitOs; }

std::string LoadResString(std::uint32_t id) {
  const PageServices& s = Services();
  if (s.loadResString) return s.loadResString(id);
  char text[32];
  std::snprintf(text, sizeof text, "Error: %d", static_cast<int>(id));
  return text;
}

int ParseDottedIp(const char* text, std::uint8_t out[4]) {
  if (out == nullptr) return 0;
  for (int i = 0; i < kDottedIpFields; ++i) out[i] = 0;
  if (text == nullptr) return 0;
  std::uint8_t fields[kDottedIpFields] = {};
  int field = 0;
  unsigned value = 0;
  bool digits = false;
  for (int i = 0; i < kDottedIpMaxChars && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > kFieldMax) return 0;
      digits = true;
    } else if (c == '.') {
      if (!digits || field == kDottedIpFields - 1) return 0;
      fields[field++] = static_cast<std::uint8_t>(value);
      value = 0;
      digits = false;
    } else {
      return 0;
    }
  }
  if (!digits || field != kDottedIpFields - 1) return 0;
  fields[field] = static_cast<std::uint8_t>(value);
  for (int i = 0; i < kDottedIpFields; ++i) out[i] = fields[i];
  return 1;
}

}  // namespace records
