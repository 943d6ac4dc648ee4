// The OPC server dialogs of the main window's OPC options page, opened by
// their buttons in a program started in OPC configuration mode with the
// "GantreUtil", "Tarlin40" and "Tarlin40_Sym" stand-ins: what each stores,
// which encoder it calls, what it refuses, the import status lines and the
// alias files written.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/dialogs/wdlg_opc_inat_import.h"
#include "config/dialogs/wdlg_opc_opt.h"
#include "config/dialogs/wdlg_opc_s7_import.h"
#include "config/dialogs/wdlg_opc_tunnel.h"
#include "config/dialogs/wdlg_opc_web.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/model/program_options.h"
#include "config/model/text_parsers.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using config::OpcSettings;
using config::Tr;
using config::wFrmMain;

namespace {

constexpr const char* kTypes = "S7_TCPIP,S7_ZVPRO";

// Each test starts the program itself through StartOpc, then opens dialogs with Run. script_ lives
// as long as the test, so its message boxes and dialog count add up over several runs.
class OpcDialogsTest : public configtest::MainWindowTest {
 protected:
  // The libraries and their environment variables are set up in the constructor, so they are in
  // place before a test body or a SetUp calls StartOpc.
  OpcDialogsTest() {
    CopyInto(fs::path(testpaths::kGantreUtilDir) / ZUV_GANTREUTIL_FILE, ZUV_GANTREUTIL_FILE);
    CopyInto(fs::path(testpaths::kTarlin40Dir) / ZUV_TARLIN40_FILE, ZUV_TARLIN40_FILE);
    // The source file has the same name as the one copied just above, only from another folder.
    // Copied under its own name it would overwrite that library, so it gets the name built from
    // the symbol library's base name.
    CopyInto(fs::path(testpaths::kTarlin40SymDir) / ZUV_TARLIN40_FILE,
             platform::SharedLibraryFileName(config::kSymbolLibraryBaseName));
    platform::SetEnv("GANTREUTIL_LOG", GantreLog().string());
    platform::SetEnv("TARLIN40_LOG", (root_.path() / "tarlin40.log").string());
    platform::SetEnv("TARLIN40_SCENARIO", (root_.path() / "scenario.txt").string());
  }
  // Environment variables belong to the process and would reach the next test. GANTREUTIL_FAIL is
  // in the list although the constructor does not set it, because single tests do.
  ~OpcDialogsTest() override {
    for (const char* name : {"GANTREUTIL_LOG", "GANTREUTIL_FAIL", "TARLIN40_LOG",
                             "TARLIN40_SCENARIO"})
      platform::SetEnv(name, std::nullopt);
  }

  void CopyInto(const fs::path& from, const std::string& name) {
    fs::copy_file(from, program_ / name, fs::copy_options::overwrite_existing);
  }
  fs::path GantreLog() const { return root_.path() / "gantreutil.log"; }
  // Returns the whole log, not just the latest call, so comparing it with one exact line also
  // proves that no second call was made.
  std::string GantreCalls() const { return configtest::ReadFile(GantreLog()); }

  void StartOpc() { Start("<OpcConfig>1</OpcConfig>", kTypes); }
  // A reference into the running program's data, not a copy. Tests write through it to prepare a
  // state and read through it what a dialog stored; a state to compare with later has to be copied
  // first.
  static OpcSettings& Settings() { return *app().Opc()->GetOpcSettings(); }

  // The dialog of the page's button, driven inside its modal loop.
  void Run(int button, const std::function<void(wxDialog&)>& drive) {
    script_.driver = drive;
    // Compared with the count before rather than with 1, since a test may call Run repeatedly; the
    // port test does so five times.
    const int before = script_.dialogsShown;
    // The click comes back only when the modal dialog has ended, so each driver must finish by
    // closing it with OK, Cancel or the close box.
    wxtest::Click(Frame(), button);
    EXPECT_EQ(script_.dialogsShown, before + 1);
  }

  static wxTextCtrl* Field(wxDialog& d, int id) { return wxtest::Find<wxTextCtrl>(&d, id); }
  // What the user does to a field: its text replaced by typing.
  static void Type(wxDialog& d, int id, const wxString& text) {
    wxTextCtrl* field = Field(d, id);
    ASSERT_NE(field, nullptr) << id;
    // ChangeValue sets the text without a text event and leaves the field marked as unmodified.
    // MarkDirty then sets the flag that real typing would set; without it the field would count as
    // untouched.
    field->ChangeValue(text);
    field->MarkDirty();
  }

  wxtest::ModalScript script_;
};

// ---- web server and tunnel ----

// Each password field: the dialog's button, the field, the encoder's name
// and the settings field it writes.
struct PasswordField {
  const char* name;
  int button;
  int field;
  const char* encoder;
  // A pointer to the member array, so that one test body can read and compare whichever of the
  // three settings the parameter names.
  char (OpcSettings::*stored)[config::kOpcPathSize];
  // Translation key of the message expected when the encoder reports a failure.
  const char* errorKey;
};

// GoogleTest finds this overload by argument lookup and prints the name in its reports instead of
// the raw bytes of the struct.
void PrintTo(const PasswordField& f, std::ostream* os) { *os << f.name; }

// The two web fields share a button and an encoder. A test changes just one of them, so a needless
// encoding of its neighbour would show as an extra line in the log.
const PasswordField kPasswordFields[] = {
    {"WebAdmin", wFrmMain::ID_WEB_SERVER, config::wDlgOpcWeb::ID_ADMIN,
     "GantreU_EncodeWebPassword", &OpcSettings::AdministratorPassword,
     "gantreu_err_encode_web_pass"},
    {"WebOperator", wFrmMain::ID_WEB_SERVER, config::wDlgOpcWeb::ID_OPERATOR,
     "GantreU_EncodeWebPassword", &OpcSettings::OperatorPassword, "gantreu_err_encode_web_pass"},
    {"Tunnel", wFrmMain::ID_OPC_TUNNEL, config::wDlgOpcTunnel::ID_PASSWORD,
     "GantreU_EncodeTunnelPassword", &OpcSettings::TunnelPassword,
     "gantreu_err_encode_tunnel_pass"},
};

class PasswordTest : public OpcDialogsTest, public ::testing::WithParamInterface<PasswordField> {
 protected:
  // The start comes first because Settings() reaches through the running program. The three stored
  // texts differ from each other, so a value written to the wrong field is noticed.
  void SetUp() override {
    StartOpc();
    // Stored (encoded) forms as the file brought them.
    config::CopyString(Settings().AdministratorPassword, "web:stored-admin", config::kOpcPathSize);
    config::CopyString(Settings().OperatorPassword, "web:stored-operator", config::kOpcPathSize);
    config::CopyString(Settings().TunnelPassword, "tunnel:stored", config::kOpcPathSize);
    // Drops whatever the start of the program logged, leaving only the calls made from the
    // dialogs.
    fs::remove(GantreLog());
  }
  // Returns a copy of the text up to its terminator, so a value taken before a dialog runs stays
  // as it was when the settings change.
  static std::string Stored() { return Settings().*(GetParam().stored); }
};

TEST_P(PasswordTest, UntouchedFieldsCallNoEncoderAndKeepTheStoredBytes) {
  const PasswordField& p = GetParam();
  const OpcSettings before = Settings();
  Run(p.button, [&](wxDialog& d) {
    // The masked field shows the stored form, as not changed.
    EXPECT_EQ(Field(d, p.field)->GetValue(), config::FromUtf8(Stored()));
    EXPECT_FALSE(Field(d, p.field)->IsModified());
    EXPECT_TRUE(Field(d, p.field)->HasFlag(wxTE_PASSWORD));
    wxtest::Click(&d, config::kOpcOkId);
  });
  // Compares every byte of the struct, including those behind the string terminators. Writing the
  // same text back with a different fill would fail here too.
  EXPECT_EQ(std::memcmp(&before, &Settings(), sizeof before), 0);
  EXPECT_EQ(GantreCalls(), "");
}

TEST_P(PasswordTest, ChangedFieldCallsItsEncoderOnceAndStoresOnlyTheEncodedForm) {
  const PasswordField& p = GetParam();
  // For WebAdmin this is "Cl3ar-Text-WebAdmin", 19 characters, so the log must read
  // "GantreU_EncodeWebPassword(19) -> 0". The log line holds the length and not the text, which
  // lets the search below include the log file.
  const std::string clear = "Cl3ar-Text-" + std::string(p.name);
  const OpcSettings before = Settings();
  Run(p.button, [&](wxDialog& d) {
    Type(d, p.field, clear);
    wxtest::Click(&d, config::kOpcOkId);
  });
  EXPECT_EQ(GantreCalls(), std::string(p.encoder) + "(" + std::to_string(clear.size()) + ") -> 0\n");
  EXPECT_NE(Stored(), (before.*(p.stored)));
  EXPECT_EQ(Stored().find(clear), std::string::npos);
  EXPECT_FALSE(Stored().empty());
  // Only that field changed.
  OpcSettings expected = before;
  // Takes the whole array from the result, bytes behind the terminator included, so that the
  // comparison of the structs fails on a change anywhere else.
  std::memcpy(expected.*(p.stored), Settings().*(p.stored), config::kOpcPathSize);
  EXPECT_EQ(std::memcmp(&expected, &Settings(), sizeof expected), 0);

  // Saved: the clear text is in no file of the program's folders, logs included.
  ASSERT_TRUE(Frame()->ApplyAll());
  const fs::path xml = para_ / config::kOpcConfigFileName;
  ASSERT_TRUE(fs::exists(xml));
  // Finding the encoded form shows that the save really wrote the password field; otherwise the
  // search for the clear text could succeed on a file that holds no password at all.
  EXPECT_NE(configtest::ReadFile(xml).find(Stored()), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(configtest::ReadFile(entry.path()).find(clear), std::string::npos)
          << entry.path();
    }
  }
}

TEST_P(PasswordTest, EmptiedFieldIsEncodedToo) {
  const PasswordField& p = GetParam();
  Run(p.button, [&](wxDialog& d) {
    Type(d, p.field, "");
    wxtest::Click(&d, config::kOpcOkId);
  });
  // A length of 0 still reaches the encoder: being changed decides, not having a text. What is
  // stored is the encoded form of the empty password, which is itself not empty.
  EXPECT_EQ(GantreCalls(), std::string(p.encoder) + "(0) -> 0\n");
  EXPECT_NE(Stored(), "");
}

TEST_P(PasswordTest, FailingEncoderKeepsThePreviousEncodedValue) {
  const PasswordField& p = GetParam();
  // The variable takes the name of the function that is to fail. It is set after SetUp has started
  // the program and is removed again by the fixture's destructor.
  platform::SetEnv("GANTREUTIL_FAIL", p.encoder);
  const std::string previous = Stored();
  Run(p.button, [&](wxDialog& d) {
    Type(d, p.field, "new-secret");
    wxtest::Click(&d, config::kOpcOkId);
  });
  EXPECT_EQ(Stored(), previous);
  ASSERT_EQ(script_.boxes.size(), 1u);
  EXPECT_EQ(script_.boxes[0].message, Tr(p.errorKey));
  EXPECT_EQ(script_.boxes[0].caption, Tr("msg_caption_error"));
  // The error message must not quote the password that was typed.
  EXPECT_EQ(script_.boxes[0].message.Find("new-secret"), wxNOT_FOUND);
}

// A letter outside the code page went to the encoder as "?": refused as
// the adapter password prompts refuse it, naming the field.
TEST_P(PasswordTest, LettersOutsideTheCodePageAreRefusedNamingTheField) {
  const PasswordField& p = GetParam();
  const std::string previous = Stored();
  wxString label;
  Run(p.button, [&](wxDialog& d) {
    // The label is taken from the control created just before the field, so the test depends on
    // the dialog creating each label directly ahead of its field.
    label = config::FieldLabelText(Field(d, p.field)->GetPrevSibling());
    // The bytes are the UTF-8 forms of U+0141 and U+0111; the ASCII letters before them show that
    // one unsuitable letter is enough to refuse the whole text.
    Type(d, p.field, wxString::FromUTF8("geheim-\xC5\x81\xC4\x91"));
    wxtest::Click(&d, config::kOpcOkId);
    // A refused OK leaves the modal loop running, so the driver has to cancel the dialog for Run
    // to return.
    EXPECT_TRUE(d.IsModal());
    wxtest::Click(&d, config::kOpcCancelId);
  });
  EXPECT_EQ(Stored(), previous);
  EXPECT_EQ(GantreCalls(), "");
  ASSERT_EQ(script_.boxes.size(), 1u);
  // Makes sure a label was really read; with an empty one the message comparison below would not
  // prove that the field is named.
  EXPECT_FALSE(label.empty());
  EXPECT_EQ(script_.boxes[0].message, config::CodePageCharsText(label));
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and requires each to be unique.
INSTANTIATE_TEST_SUITE_P(Fields, PasswordTest, ::testing::ValuesIn(kPasswordFields),
                         [](const auto& i) { return std::string(i.param.name); });

struct PortCase {
  const char* name;
  int button;
  int field;
  std::int32_t OpcSettings::*port;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortTest : public OpcDialogsTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, TextsThatAreNoPortAreRefusedNamingTheRange) {
  const PortCase& c = GetParam();
  StartOpc();
  // A valid port that no step types, so either a stored wrong value or a reset to a default would
  // be seen.
  Settings().*(c.port) = 4711;
  Run(c.button, [&](wxDialog& d) {
    // 70000 is above the 16-bit limit; cut to 16 bits it would become 4464, which the check for
    // 4711 would also catch.
    Type(d, c.field, "70000");
    wxtest::Click(&d, config::kOpcOkId);
    // Refused: the dialog stays open with the value as typed.
    EXPECT_TRUE(d.IsModal());
    EXPECT_EQ(Field(d, c.field)->GetValue(), "70000");
    wxtest::Click(&d, config::kOpcCancelId);
  });
  EXPECT_EQ(Settings().*(c.port), 4711);
  ASSERT_EQ(script_.boxes.size(), 1u);
  EXPECT_NE(script_.boxes[0].message.Find("65535"), wxNOT_FOUND);
  EXPECT_NE(script_.boxes[0].message.Find("0"), wxNOT_FOUND);

  // A text that is no port kept the port without a word: it is refused
  // too. 65535 is stored.
  for (const char* typed : {"", "1e3", "abc"}) {
    // Each text goes into a freshly opened dialog. "1e3" matters because a reader that stops at
    // the first non-digit would take it as 1, and a floating-point one as 1000.
    Run(c.button, [&](wxDialog& d) {
      Type(d, c.field, typed);
      wxtest::Click(&d, config::kOpcOkId);
      EXPECT_TRUE(d.IsModal()) << typed;
      wxtest::Click(&d, config::kOpcCancelId);
    });
    EXPECT_EQ(Settings().*(c.port), 4711) << typed;
  }
  // One box from 70000 and one from each of the three texts; the accepted 65535 below must add
  // none.
  EXPECT_EQ(script_.boxes.size(), 4u);
  Run(c.button, [&](wxDialog& d) {
    Type(d, c.field, "65535");
    wxtest::Click(&d, config::kOpcOkId);
  });
  EXPECT_EQ(Settings().*(c.port), 65535);
  EXPECT_EQ(script_.boxes.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, PortTest,
    ::testing::Values(PortCase{"Web", wFrmMain::ID_WEB_SERVER, config::wDlgOpcWeb::ID_PORT,
                               &OpcSettings::HTTPPort},
                      PortCase{"Tunnel", wFrmMain::ID_OPC_TUNNEL, config::wDlgOpcTunnel::ID_PORT,
                               &OpcSettings::TunnelIPPort}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(OpcDialogsTest, TunnelUserNameIsStoredAsTyped) {
  StartOpc();
  const wxString typed = wxString::FromUTF8("Bediener 1 \xC3\xA4\xC3\x9F");
  Run(wFrmMain::ID_OPC_TUNNEL, [&](wxDialog& d) {
    Type(d, config::wDlgOpcTunnel::ID_USER, typed);
    wxtest::Click(&d, config::kOpcOkId);
  });
  // The program holds one byte per letter: the UTF-8 pairs C3 A4 and C3 9F typed above become E4
  // and DF. The reopened dialog must turn them back into the same letters.
  EXPECT_STREQ(Settings().TunnelUserName, "Bediener 1 \xE4\xDF");
  EXPECT_EQ(GantreCalls(), "");
  // Shown again as stored.
  Run(wFrmMain::ID_OPC_TUNNEL, [&](wxDialog& d) {
    EXPECT_EQ(Field(d, config::wDlgOpcTunnel::ID_USER)->GetValue(), typed);
    wxtest::Click(&d, config::kOpcCancelId);
  });
}

// ---- extended options ----

TEST_F(OpcDialogsTest, OptionsStoreCharactersAsSigned8BitValues) {
  StartOpc();
  Run(wFrmMain::ID_ENHANCED, [&](wxDialog& d) {
    EXPECT_EQ(Field(d, config::wDlgOpcOpt::ID_NAMESPACE)->GetValue(), "/");
    EXPECT_EQ(Field(d, config::wDlgOpcOpt::ID_DOT)->GetValue(), ".");
    EXPECT_FALSE(wxtest::Find<wxCheckBox>(&d, config::wDlgOpcOpt::ID_OPTIMIZATION)->IsShown());
    Type(d, config::wDlgOpcOpt::ID_NAMESPACE, "");
    Type(d, config::wDlgOpcOpt::ID_DOT, wxString::FromUTF8("\xC3\xA4"));
    wxtest::Find<wxCheckBox>(&d, config::wDlgOpcOpt::ID_REDUNDANCY)->SetValue(true);
    wxtest::Click(&d, config::kOpcOkId);
  });
  // An emptied field is stored as the character 0, and the reopened dialog shows that 0 as an
  // empty field again.
  EXPECT_EQ(Settings().NamespaceDelimiter, 0);
  // The letter typed is E4 in the code page, which is 228; as a signed 8-bit value that is 228 -
  // 256 = -28. Showing it again must undo the sign.
  EXPECT_EQ(Settings().DotReplacement, -28);
  // This box is stored in the program options and not in OpcSettings, so one OK writes to two
  // objects and the cancel test has to check both.
  EXPECT_TRUE(app().Options()->Redundancy.value);
  Run(wFrmMain::ID_ENHANCED, [&](wxDialog& d) {
    EXPECT_EQ(Field(d, config::wDlgOpcOpt::ID_NAMESPACE)->GetValue(), "");
    EXPECT_EQ(Field(d, config::wDlgOpcOpt::ID_DOT)->GetValue(), wxString::FromUTF8("\xC3\xA4"));
    EXPECT_TRUE(wxtest::Find<wxCheckBox>(&d, config::wDlgOpcOpt::ID_REDUNDANCY)->GetValue());
    wxtest::Click(&d, config::kOpcCancelId);
  });
}

TEST_F(OpcDialogsTest, OptionsCancelAndCloseBoxChangeNothing) {
  StartOpc();
  const OpcSettings before = Settings();
  const bool redundancy = app().Options()->Redundancy.value;
  const std::function<void(wxDialog&)> closers[] = {
      [](wxDialog& d) { wxtest::Click(&d, config::kOpcCancelId); },
      [](wxDialog& d) { d.Close(); },
  };
  for (const auto& close : closers) {
    Run(wFrmMain::ID_ENHANCED, [&](wxDialog& d) {
      Type(d, config::wDlgOpcOpt::ID_NAMESPACE, "x");
      Type(d, config::wDlgOpcOpt::ID_DOT, "y");
      // Set to the opposite of the current value, so the box is a real change whatever the start
      // gave.
      wxtest::Find<wxCheckBox>(&d, config::wDlgOpcOpt::ID_REDUNDANCY)->SetValue(!redundancy);
      close(d);
    });
    // Checked after each way of closing against the one copy taken at the start, so a change from
    // the first pass cannot become the second one's baseline.
    EXPECT_EQ(std::memcmp(&before, &Settings(), sizeof before), 0);
    EXPECT_EQ(app().Options()->Redundancy.value, redundancy);
  }
}

// ---- imports ----

class ImportTest : public OpcDialogsTest {
 protected:
  void SetUp() override {
    StartOpc();
    project_ = root_.path() / "plant.s7p";
    // The stand-ins read it as program names and as symbols alike.
    configtest::WriteFile(project_, "PLC1\nPLC2\n");
    alias_ = root_.path() / "out" / "alias.txt";
    // Only the folder is created. The alias file does not exist until an import writes it, which
    // gives the later check for its existence a meaning.
    fs::create_directories(alias_.parent_path());
  }

  static std::vector<wxString> StatusLines(wxDialog& d) {
    // The INAT dialog uses the same control ids as the STEP 7 dialog, so this helper and
    // ImportEnabled serve both.
    const wxString text = Field(d, config::wDlgOpcS7Import::ID_STATUS)->GetValue();
    std::vector<wxString> lines;
    // The escape character '\0' switches off wxSplit's backslash escaping, which could otherwise
    // alter Windows paths in the status text.
    for (const wxString& line : wxSplit(text, '\n', '\0'))
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  static wxString Counts(const char* key, int a) {
    return config::TrFormat(key, a);
  }
  static bool ImportEnabled(wxDialog& d) {
    // Brings the button's state up to date before it is read; a driver asks right after a change,
    // when the idle-time update may not have run yet.
    wxtest::UpdateUI(&d);
    return wxtest::IsEnabled(&d, config::wDlgOpcS7Import::ID_IMPORT);
  }

  fs::path project_, alias_;
};

TEST_F(ImportTest, Step7ImportStatusLinesForSuccessAndFailureOfEachRunOnly) {
  const wxString errorsLine = wxString::Format(Tr("opc_s7import_status_errors_warnings"), 0, 0);
  Run(wFrmMain::ID_STEP7_IMPORT, [&](wxDialog& dlg) {
    auto& d = dynamic_cast<config::wDlgOpcS7Import&>(dlg);
    EXPECT_EQ(d.GetTitle(), Tr("aliasdatei_aus_s7_programm"));
    EXPECT_FALSE(ImportEnabled(d));
    // The program is given in lower case and must still select "PLC2", so the preselection ignores
    // case.
    d.SetProject(config::FromUtf8(project_.string()), "plc2");
    auto* programs = wxtest::Find<wxComboBox>(&d, config::wDlgOpcS7Import::ID_PROGRAM);
    ASSERT_EQ(programs->GetCount(), 2u);
    EXPECT_EQ(programs->GetValue(), "PLC2");
    // A project and a program are not enough; the button needs the alias file as well.
    EXPECT_FALSE(ImportEnabled(d));
    d.SetAliasFile(config::FromUtf8(alias_.string()));
    EXPECT_TRUE(ImportEnabled(d));

    wxtest::Click(&d, config::wDlgOpcS7Import::ID_IMPORT);
    EXPECT_EQ(StatusLines(d),
              (std::vector<wxString>{Tr("opc_s7import_status_import_running"), errorsLine,
                                     Counts("opc_s7import_status_number_tags", 2)}));
    EXPECT_TRUE(fs::exists(alias_));

    // Set while the dialog stays open, so the same dialog sees a success and then a failure. The
    // lines expected next hold no tag count from the first run, as each run starts its status
    // afresh.
    platform::SetEnv("GANTREUTIL_FAIL", "GantreU_AliasFileFromS7Project2");
    wxtest::Click(&d, config::wDlgOpcS7Import::ID_IMPORT);
    EXPECT_EQ(StatusLines(d),
              (std::vector<wxString>{Tr("opc_s7import_status_import_running"), errorsLine,
                                     Tr("opc_s7import_status_not_successful"),
                                     Tr("opc_s7import_status_see_errorfile") +
                                         config::FromUtf8(alias_.string()) + ".error.txt"}));
    EXPECT_TRUE(d.IsModal());

    // Clearing the project empties and disables the program list.
    wxtest::Click(&d, config::wDlgOpcS7Import::ID_PROJECT_CLEAR);
    EXPECT_EQ(programs->GetCount(), 0u);
    EXPECT_FALSE(programs->IsEnabled());
    EXPECT_FALSE(ImportEnabled(d));
    wxtest::Click(&d, config::kOpcCancelId);
  });
  // The program chosen and the settings' two characters went to the library.
  EXPECT_NE(GantreCalls().find("PLC2, " + alias_.string() + ", /, .) -> 1"), std::string::npos)
      << GantreCalls();
}

TEST_F(ImportTest, InatImportListsNamedSectionsWithEntriesAndWritesTheAliasFile) {
  const fs::path inat = root_.path() / "plant.ini";
  // Five section headers, of which three are to be listed: [Empty] has no entries and [] has no
  // name. The last line has no line end and must still count as an entry of [Other].
  configtest::WriteFile(inat,
                        "[Test]\r\nMotor1 = MW10 ; speed\r\nbad=E1\r\nPAW7=PW7\r\n"
                        "[test]\r\nx=MB1\r\n[Empty]\r\n[]\r\ny=MB2\r\n[Other]\r\nline.a=DB10.DW4.5");
  Run(wFrmMain::ID_INAT_IMPORT, [&](wxDialog& dlg) {
    auto& d = dynamic_cast<config::wDlgOpcInatImport&>(dlg);
    EXPECT_EQ(d.GetTitle(), Tr("aliasdatei_aus_inat_config"));
    d.SetInatFile(config::FromUtf8(inat.string()), "OTHER");
    auto* sections = wxtest::Find<wxComboBox>(&d, config::wDlgOpcS7Import::ID_PROGRAM);
    ASSERT_EQ(sections->GetCount(), 3u);
    EXPECT_EQ(sections->GetString(0), "Test");
    EXPECT_EQ(sections->GetString(1), "test");
    EXPECT_EQ(sections->GetString(2), "Other");
    EXPECT_EQ(sections->GetValue(), "Other");
    d.SetAliasFile(config::FromUtf8(alias_.string()));
    // Choosing the second "test" imports the entries of the first.
    sections->SetSelection(1);
    ASSERT_TRUE(ImportEnabled(d));
    wxtest::Click(&d, config::wDlgOpcS7Import::ID_IMPORT);
    // The first section has three entries, but "bad=E1" is not imported, which leaves 2. Reading
    // the second section's own entries would have given 1.
    EXPECT_EQ(StatusLines(d),
              (std::vector<wxString>{Tr("opc_inatimport_status_import_running"),
                                     Tr("opc_inatimport_status_successful"),
                                     Counts("opc_inatimport_status_number_tags", 2)}));

    // An alias file that cannot be created: the system's reason, then the failure.
    d.SetAliasFile(config::FromUtf8((root_.path() / "none" / "a.txt").string()));
    wxtest::Click(&d, config::wDlgOpcS7Import::ID_IMPORT);
    const std::vector<wxString> lines = StatusLines(d);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Tr("opc_inatimport_status_import_running"));
    // The translated text holds a placeholder for the reason, so only the part ahead of the
    // percent sign can be compared.
    EXPECT_TRUE(lines[1].StartsWith(Tr("opc_inatimport_error_aliasfileopen").BeforeFirst('%')))
        << lines[1];
    // Subtracting 2 removes the two characters of the placeholder; a message longer than that has
    // a reason filled in.
    EXPECT_GT(lines[1].length(), Tr("opc_inatimport_error_aliasfileopen").length() - 2);
    EXPECT_EQ(lines[2], Tr("opc_inatimport_status_not_successful"));
    wxtest::Click(&d, config::kOpcCancelId);
  });
  const std::string written = configtest::ReadFile(alias_);
  // Traced from the first section: "Motor1 " keeps the blank before the equals sign, the item MW10
  // loses its blanks and its "; speed" remark, and PW7 is written as PAW7. The comment column
  // stays empty.
  const std::string items = "#\tAlias Name\tSyntax Item\tKommentar\r\n"
                            "\tMotor1 \tMW10\t\r\n"
                            "\tPAW7\tPAW7\t\r\n";
  // Without this check a shorter file would make the subtraction below wrap around, and substr
  // would throw instead of reporting a failed test.
  ASSERT_GE(written.size(), items.size());
  // Only the end of the file is compared as a block, since the header above it varies with path
  // and version; its lines are searched for one by one.
  EXPECT_EQ(written.substr(written.size() - items.size()), items);
  EXPECT_NE(written.find("#\tImport-File:    '" + inat.string() + "'\r\n"), std::string::npos);
  // The header names the section that was chosen, "test", although the entries came from "Test".
  EXPECT_NE(written.find("#\tImport-Section: 'test'\r\n"), std::string::npos);
  EXPECT_NE(written.find("#\tVersion: " + app().GetProgramVersion() + "\r\n"), std::string::npos);
}

}  // namespace

// The tests bring their own main because the dialogs need the program's wxWidgets application
// object, which is handed to the test runner here.
int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
