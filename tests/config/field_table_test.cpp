// One table over the text fields of every device panel the program builds
// (with its notebook pages: the OPC server page, the remote-maintenance
// group, the teleservice target page). The test shows each panel in the
// real main window and walks its windows: every text field it finds must
// have a row here, so a field added later without its check fails. A row
// of a number or an address field says what the field holds; the test
// types a value beyond it, letters and an empty text, stores, and expects
// the refusal that names the field (and the range), or, where the field
// takes the text, no refusal.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/frame/field_refusal.h"
#include "config/frame/panel_table.h"
#include "config/frame/wdlg_base.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wx_texts.h"
#include "config/panels/install_panels.h"
#include "params/para_types.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using config::NumberRange;
using config::NumberReading;

enum class Holds {
  Text,     // free text (names, numbers to dial, passwords): not read as a number
  Number,   // a decimal number of the range
  Address,  // empty or a dotted IPv4 address
  AddressOrHost,  // empty, a dotted IPv4 address or a host name
};

struct FieldRow {
  Holds holds;
  NumberRange range{0, 0};
  // A text that is read as 0 (the leading reading, or a field whose empty
  // text means "none").
  bool emptyFits = false;
};

// Keyed by the field's window name; "opc/" before it for the OPC server
// page's fields.
const std::map<std::string, FieldRow>& FieldTable() {
  static const std::map<std::string, FieldRow> table = {
      // Time-outs as GetCtrlLong reads them: an empty text is 0.
      {"m_ebTimeout", {Holds::Number, config::kNonNegativeInt32Range, true}},
      {"m_ebMinTimeoutDialup", {Holds::Number, config::kNonNegativeInt32Range, true}},
      {"opc/m_ebTimeout", {Holds::Number, config::kNonNegativeInt32Range, false}},
      {"m_ebRetries", {Holds::Number, config::kNonNegativeInt32Range, false}},
      {"m_ebRetryDelay", {Holds::Number, config::kNonNegativeInt32Range, false}},
      // Empty is port 0: remote maintenance on the default port.
      {"m_ebTsInetPort", {Holds::Number, config::kWordRange, true}},
      {"m_ebIPAddressLocal", {Holds::Address}},
      {"m_ebIPAddress", {Holds::AddressOrHost}},
      {"m_ebZVName", {Holds::Text}},
      {"m_ebAreaCode", {Holds::Text}},
      {"m_ebCallbackNumber", {Holds::Text}},
      {"m_ebCountryCode", {Holds::Text}},
      {"m_ebLocalNumber", {Holds::Text}},
      {"m_ebLinecodeInternational", {Holds::Text}},
      {"m_ebLinecodeLocal", {Holds::Text}},
      {"m_ebLinecodeNational", {Holds::Text}},
      {"m_ebModemInit1", {Holds::Text}},
      {"m_ebModemInit2", {Holds::Text}},
      {"m_ebModemInit3", {Holds::Text}},
      {"m_ebModemInit4", {Holds::Text}},
      {"m_ebPassword", {Holds::Text}},
      {"m_ebUsername", {Holds::Text}},
  };
  return table;
}

struct Typed {
  std::string text;
  bool refused;
  wxString message;  // when refused
};

std::string Number(std::int64_t v) { return std::to_string(v); }

std::vector<Typed> CasesOf(const FieldRow& row, const wxString& label) {
  const wxString range =
      config::OutOfRangeText(label, Number(row.range.min), Number(row.range.max));
  const wxString address = config::TrFormat("ip_adresse_ungueltig", label);
  const wxString host = config::TrFormat("ip_adresse_oder_name_ungueltig", label);
  switch (row.holds) {
    case Holds::Number: {
      std::vector<Typed> cases = {{Number(row.range.max + 1), true, range},
                                  {"abc", true, range},
                                  {"", !row.emptyFits, range}};
      if (row.range.min == 0) cases.push_back({"-1", true, range});
      return cases;
    }
    case Holds::Address:
      return {{"10.0.0.300", true, address}, {"abc", true, address}, {"", false, {}}};
    case Holds::AddressOrHost:
      return {{"10.0.0.300", true, host}, {"a b", true, host}, {"", false, {}}};
    case Holds::Text:
      break;
  }
  return {};
}

bool OnOpcServerPage(const wxWindow* w) {
  for (; w != nullptr; w = w->GetParent())
    if (dynamic_cast<const config::wPageOpcServer*>(w) != nullptr) return true;
  return false;
}

void CollectTextFields(wxWindow* w, std::vector<wxTextCtrl*>& out) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) out.push_back(text);
    CollectTextFields(child, out);
  }
}

class FieldTableTest : public configtest::MainWindowTest {
 protected:
  FieldTableTest() { config::InstallPanels(); }

  void StartAll() {
    const fs::path library = program_ / ZUV_GANTREUTIL_FILE;
    if (!fs::exists(library))
      fs::copy_file(fs::path(testpaths::kGantreUtilDir) / ZUV_GANTREUTIL_FILE, library);
    std::string types;
    for (std::size_t i = 0; i < config::kPanelClassCount; ++i) {
      const config::PanelClass& c = config::PanelClassAt(i);
      if (c.create == nullptr) continue;
      if (!types.empty()) types += ",";
      types += Tarlin_Xml_DevTypeName(c.deviceType);
    }
    Start("<OpcConfig>1</OpcConfig><UseTSInet>1</UseTSInet>", types);
  }

  static config::wDlgBase* Show(std::int32_t type) {
    app().Devices()->SetDeviceType(0, type);
    Frame()->ShowDevicePanel(0, type, true);
    return Frame()->ExistingPanelForType(type);
  }
};

TEST_F(FieldTableTest, EveryFieldOfEveryPanelRefusesWhatItCannotHold) {
  StartAll();
  std::set<std::string> seen;
  int checked = 0;
  for (std::size_t i = 0; i < config::kPanelClassCount; ++i) {
    const config::PanelClass& c = config::PanelClassAt(i);
    if (c.create == nullptr) continue;
    SCOPED_TRACE(c.name);
    config::wDlgBase* panel = Show(c.deviceType);
    ASSERT_NE(panel, nullptr);
    std::vector<wxTextCtrl*> fields;
    CollectTextFields(panel, fields);
    for (wxTextCtrl* field : fields) {
      const std::string key =
          (OnOpcServerPage(field) ? "opc/" : "") + config::ToUtf8(field->GetName());
      SCOPED_TRACE(key);
      // A row of the type's own first ("<type>:<name>"), then the name's.
      auto row = FieldTable().find(std::to_string(c.deviceType) + ":" + key);
      if (row == FieldTable().end()) row = FieldTable().find(key);
      if (row == FieldTable().end()) {
        ADD_FAILURE() << "a text field without a row in the field table";
        continue;
      }
      seen.insert(row->first);
      const wxString label = config::LabelBefore(field);
      for (const Typed& t : CasesOf(row->second, label)) {
        SCOPED_TRACE("typed \"" + t.text + "\"");
        Show(c.deviceType);
        field->SetValue(config::FromUtf8(t.text));
        wxtest::ModalScript boxes;
        Frame()->StoreDevicePanel(0, c.deviceType, false);
        EXPECT_EQ(panel->StoreRefused(), t.refused);
        if (t.refused) {
          ASSERT_EQ(boxes.boxes.size(), 1u);
          EXPECT_EQ(boxes.boxes[0].message, t.message);
        } else {
          EXPECT_TRUE(boxes.boxes.empty());
        }
        ++checked;
      }
      // Back to the device's own values.
      Show(c.deviceType);
    }
  }
  // Every row stands for a field some panel has.
  for (const auto& [key, row] : FieldTable()) EXPECT_EQ(seen.count(key), 1u) << key;
  EXPECT_GT(checked, 0);
}

}  // namespace
