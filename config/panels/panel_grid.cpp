/*
 * Lays out table rows from top to bottom, with m_Y as the running position that Group, Row and End
 * move on.
 */
#include "config/panels/panel_grid.h"

namespace config {

// The box height is fixed here, so rows must match the Row calls made before End.
void PanelGrid::Group(int id, const char* key, int rows) {
  m_Table.push_back({id, PanelCtrlKind::Group, "groupBox", key, panel_layout::kGroupX, m_Y,
                     panel_layout::kGroupWidth, kGroupTop + rows * kRow + kGroupBottom});
  m_Y += kGroupTop;
}

void PanelGrid::Row(std::initializer_list<PanelCtrl> ctrls) {
  for (PanelCtrl c : ctrls) {
    c.y = c.kind == PanelCtrlKind::Label ? LabelY(m_Y) : m_Y;
    m_Table.push_back(c);
  }
  m_Y += kRow;
}

void PanelGrid::End() { m_Y += kGroupBottom + kGroupGap; }

}  // namespace config
