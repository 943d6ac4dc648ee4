// The row grid the panels lay their tables out on: group boxes across the
// page holding rows of controls, labels a little lower than their fields.
// The panels that build their tables in code (board and adapter panels)
// fill one top to bottom in tab order.
#pragma once

#include <initializer_list>
#include <vector>

#include "config/frame/panel_build.h"

namespace config {

// Ids of the groups the bus panels share.
struct StationRowIds {
  int pgLabel, pgAdr, timeoutLabel, timeout;
};
struct BusGroupIds {
  int group, baudLabel, baud, hsaLabel, hsa, profileLabel, profile, advancedPpi, busPara;
};
struct ConnGroupIds {
  int group, label, conn;
};

class PanelGrid {
 public:
  // Table units: a row is 24 high, a group's first row starts 15 below its
  // top, labels sit 6 below their field's top.
  static constexpr int kRow = 24;
  static constexpr int kLabelDrop = 6;
  static constexpr int kGroupTop = 15;    // from a group's top to its first row
  static constexpr int kGroupBottom = 6;  // below a group's last row
  static constexpr int kGroupGap = 2;
  // Columns beside the common ones of panel_layout.
  static constexpr int kNearFieldX = 130;  // a field beside a short label
  static constexpr int kSecondLabelX = 270;
  static constexpr int kSecondFieldX = 350;

  // A group box across the page, tall enough for its rows.
  void Group(int id, const char* key, int rows);
  // One row of controls at the current height (their y is set here).
  void Row(std::initializer_list<PanelCtrl> ctrls);
  // After a group's last row.
  void End();
  // The rows the bus panels share: PG address and time-out side by side;
  // the group "netzbezogen" with rate, highest station address, profile,
  // Advanced PPI and the bus parameter button; the group
  // "verbindungsbezogen" with the connection type.
  void StationRow(const StationRowIds& ids);
  void BusGroup(const BusGroupIds& ids);
  void ConnGroup(const ConnGroupIds& ids);
  // A control placed by hand (its y as given).
  void Add(const PanelCtrl& ctrl) { m_Table.push_back(ctrl); }

  // The y of the next row, and of a label on it.
  int Y() const { return m_Y; }
  static int LabelY(int rowY) { return rowY + kLabelDrop; }

  const std::vector<PanelCtrl>& Table() const { return m_Table; }

 private:
  std::vector<PanelCtrl> m_Table;
  int m_Y = kGroupGap;
};

}  // namespace config
