/*
 * Holds the one process-wide PageServices object. The setters change it under the data layer's
 * lock, while the getters take no lock and read the live object, so their callers must hold it.
 */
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
  // With no loader set, the id becomes the text: 1050 gives "Error: 1050".
  const PageServices& s = Services();
  if (s.loadResString) return s.loadResString(id);
  char text[32];
  std::snprintf(text, sizeof text, "Error: %d", static_cast<int>(id));
  return text;
}

}  // namespace records
