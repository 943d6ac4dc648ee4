/*
 * Keeps one mutable table, shared by the whole program, that links a device type to the function
 * constructing its panel. Constructors start out null and are filled in through
 * SetPanelConstructor; references from PanelClassAt point into the same table and so see later
 * changes.
 */
#include "config/frame/panel_table.h"

namespace config {
namespace {

// The row index is not the device type: type 7 is in row 0, type 0 in row 12. Types 8 and 16 have
// no row, so looking them up gives -1.
PanelClass g_Classes[kPanelClassCount] = {
    {"wDlgMPI", 7, nullptr},        {"wDlgPPI", 12, nullptr},
    {"wDlgTsAT", 9, nullptr},       {"wDlgZV", 2, nullptr},
    {"wDlgZV50", 17, nullptr},      {"wDlgZVPro", 3, nullptr},
    {"wDlgZVUsb", 4, nullptr},      {"wDlgSofting", 5, nullptr},
    {"wDlgCif", 6, nullptr},        {"wDlgCifX", 18, nullptr},
    {"wDlgS7Tcpip", 1, nullptr},    {"wDlgS7TcpipTIA", 21, nullptr},
    {"wDlgS7ConnIe", 0, nullptr},   {"wDlgS5As511", 14, nullptr},
    {"wDlgS5Tcpip", 13, nullptr},   {"wDlgRK512", 15, nullptr},
    {"wDlgRedConn", 19, nullptr},   {"wDlgRfc1006", 20, nullptr},
    {"wDlgTsTAPI", 10, nullptr},    {"wDlgPccp", 11, nullptr},
};

}  // namespace

const PanelClass& PanelClassAt(std::size_t index) {
  // An index past the end yields row 0, so loops must stop at kPanelClassCount themselves.
  return g_Classes[index < kPanelClassCount ? index : 0];
}

int PanelClassOfType(std::int32_t deviceType) {
  for (std::size_t i = 0; i < kPanelClassCount; ++i)
    if (g_Classes[i].deviceType == deviceType) return static_cast<int>(i);
  return -1;
}

bool SetPanelConstructor(std::int32_t deviceType, PanelConstructor create) {
  const int index = PanelClassOfType(deviceType);
  if (index < 0) return false;
  g_Classes[index].create = create;
  return true;
}

}  // namespace config
