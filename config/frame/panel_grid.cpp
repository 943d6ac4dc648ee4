/*
 * Lays out a control table from top to bottom with one cursor, m_Y, appending each entry to
 * m_Table. Group opens a box and moves the cursor to its first row, Row places controls and moves
 * one row down, and End steps past the box. The shared groups are built from these calls, and no
 * windows are created here.
 */
#include "config/frame/panel_grid.h"

namespace config {

// The box height is fixed before its rows exist, so rows must equal the Row calls made before End.
// Four rows from y 2 give a height of 117: the rows start at 17, the cursor reaches 113, and End
// moves it to 121, 2 below the box.
void PanelGrid::Group(int id, const char* key, int rows) {
  m_Table.push_back({id, PanelCtrlKind::Group, "groupBox", key, panel_layout::kGroupX, m_Y,
                     panel_layout::kGroupWidth, kGroupTop + rows * kRow + kGroupBottom});
  m_Y += kGroupTop;
}

void PanelGrid::Row(std::initializer_list<PanelCtrl> ctrls) {
  for (PanelCtrl c : ctrls) {
    // Any y passed in is overwritten. On a row at 17, fields get 17 and labels 23.
    c.y = c.kind == PanelCtrlKind::Label ? LabelY(m_Y) : m_Y;
    m_Table.push_back(c);
  }
  m_Y += kRow;
}

void PanelGrid::StationRow(const StationRowIds& ids) {
  using namespace panel_layout;
  using K = PanelCtrlKind;
  Row({{ids.pgLabel, K::Label, "pg_adresse", "pg_adresse", kLabelX, 0, 0, 0},
       {ids.pgAdr, K::Spin, "wxSpinCtrl", nullptr, kNearFieldX, 0, kSpinWidth, 0},
       {ids.timeoutLabel, K::Label, "timeout", "timeout", kSecondLabelX, 0, 0, 0},
       {ids.timeout, K::NumericText, "m_ebTimeout", nullptr, kSecondFieldX, 0, kShortWidth, 0}});
}

void PanelGrid::BusGroup(const BusGroupIds& ids) {
  using namespace panel_layout;
  using K = PanelCtrlKind;
  // Must match the number of Row calls below.
  constexpr int kRows = 4;
  Group(ids.group, "netzbezogen", kRows);
  Row({{ids.baudLabel, K::Label, "m_stBaud", "uebertragungsgeschwindigkeit", kLabelX, 0, 0, 0},
       {ids.baud, K::Combo, "m_cbBaud", nullptr, kFieldX, 0, kComboWidth, 0}});
  Row({{ids.hsaLabel, K::Label, "m_stHSA", "hoechste_teilnehmeradresse", kLabelX, 0, 0, 0},
       {ids.hsa, K::Combo, "m_cbHSA", nullptr, kFieldX, 0, kComboWidth, 0}});
  Row({{ids.profileLabel, K::Label, "m_stProfil", "profil", kLabelX, 0, 0, 0},
       {ids.profile, K::Combo, "m_cbProfil", nullptr, kFieldX, 0, kComboWidth, 0}});
  Row({{ids.advancedPpi, K::Check, "m_ckAdvancedPPI", "advanced_ppi", kLabelX, 0, 0, 0},
       {ids.busPara, K::Button, "m_btBuspara", "busparameter", kFieldX, 0, kComboWidth, 0}});
  End();
}

void PanelGrid::ConnGroup(const ConnGroupIds& ids) {
  using namespace panel_layout;
  using K = PanelCtrlKind;
  Group(ids.group, "verbindungsbezogen", 1);
  Row({{ids.label, K::Label, "verbindungsart", "verbindungsart", kLabelX, 0, 0, 0},
       {ids.conn, K::Combo, "m_cbConn", nullptr, kFieldX, 0, kComboWidth, 0}});
  End();
}

void PanelGrid::End() { m_Y += kGroupBottom + kGroupGap; }

}  // namespace config
