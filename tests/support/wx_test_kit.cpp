#include "tests/support/wx_test_kit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef _WIN32
#include "tests/support/display_wait.h"
#endif

namespace wxtest {
namespace {

constexpr int kMaxEventRounds = 50;

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "toolkit assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
      << msg.utf8_str().data();
}

}  // namespace

int RunAllTests(int argc, char** argv, wxApp* app) {
  // The line that test discovery looks for, as GoogleTest's own main prints.
  std::printf("Running main() from %s\n", __FILE__);
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) {
    delete app;  // listing needs no display
    return RUN_ALL_TESTS();
  }
#ifndef _WIN32
  // A connection held while the toolkit connects keeps an X server that
  // resets when its last client leaves from resetting under the toolkit:
  // with many GUI programs on one server, the others may all end just then.
  std::string reason;
  std::unique_ptr<void, void (*)(void*)> hold(OpenDisplayWithin(kDisplayWait, &reason),
                                              CloseDisplay);
  if (!hold) {
    delete app;
    std::fprintf(stderr, "the toolkit did not start: %s\n", reason.c_str());
    return 2;
  }
#endif
  wxApp::SetInstance(app);
  const bool started = wxEntryStart(argc, argv);
#ifndef _WIN32
  hold.reset();
#endif
  if (!started) {
    std::fprintf(stderr, "the toolkit did not start on DISPLAY=%s\n", std::getenv("DISPLAY"));
    return 2;
  }
  wxSetAssertHandler(FailOnAssert);
  const int rc = RUN_ALL_TESTS();
  ProcessEvents();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}

void ProcessEvents() {
  // Idle handling deletes the windows that destroyed themselves.
  for (int i = 0; i < kMaxEventRounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (!wxTheApp->HasPendingEvents()) break;
  }
  wxYield();
}

void Click(wxWindow* root, int id) {
  wxWindow* control = root->FindWindow(id);
  ASSERT_NE(control, nullptr) << "no control " << id;
  ASSERT_TRUE(control->IsEnabled()) << "control " << id << " is disabled";
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

void Choose(wxComboBox* combo, int index) {
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(combo->IsEnabled());
  ASSERT_GE(index, 0);
  ASSERT_LT(static_cast<unsigned>(index), combo->GetCount());
  combo->SetSelection(index);
  wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
  event.SetEventObject(combo);
  event.SetInt(index);
  event.SetString(combo->GetString(static_cast<unsigned>(index)));
  combo->GetEventHandler()->ProcessEvent(event);
}

void UpdateUI(wxWindow* window) { window->UpdateWindowUI(wxUPDATE_UI_RECURSE); }

bool IsEnabled(wxWindow* root, int id) {
  UpdateUI(root);
  wxWindow* control = root->FindWindow(id);
  return control != nullptr && control->IsEnabled();
}

bool TypeChar(wxTextCtrl* field, wxChar c) {
  wxKeyEvent key(wxEVT_CHAR);
  key.m_uniChar = c;
  key.m_keyCode = static_cast<int>(c);
  key.SetEventObject(field);
  // A validator that refuses the key neither skips nor lets it through.
  key.Skip(false);
  bool accepted = true;
  if (wxValidator* v = field->GetValidator()) {
    v->ProcessEvent(key);
    accepted = key.GetSkipped();
  }
  if (accepted) field->AppendText(wxString(c));
  return accepted;
}

ModalScript::ModalScript(std::chrono::milliseconds watchdog) : m_Watchdog(watchdog) {
  m_Timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_Open.empty()) return;
    wxDialog* dialog = m_Open.back();
    ADD_FAILURE() << "dialog \"" << dialog->GetTitle().utf8_str().data()
                  << "\" still open after the watchdog time";
    dialog->EndModal(wxID_CANCEL);
  });
  Register();
}

ModalScript::~ModalScript() {
  m_Timer.Stop();
  Unregister();
}

int ModalScript::Enter(wxDialog* dialog) {
  if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
    boxes.push_back({box->GetTitle(), box->GetMessage(), box->GetMessageDialogStyle()});
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_YES : wxID_OK;
  }
  ++dialogsShown;
  m_Open.push_back(dialog);
  m_Timer.StartOnce(static_cast<int>(m_Watchdog.count()));
  if (driver) {
    auto run = driver;
    dialog->CallAfter([run, dialog] { run(*dialog); });
  }
  return wxID_NONE;
}

void ModalScript::Exit(wxDialog* dialog) {
  if (!m_Open.empty() && m_Open.back() == dialog) m_Open.pop_back();
  if (m_Open.empty()) m_Timer.Stop();
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      std::chrono::milliseconds limit) {
  platform::StartOptions options;
  options.wait = true;
  options.environment = env;
  options.timeLimit = limit;
  platform::ProgramEnd end;
  options.end = &end;
  if (!platform::StartProgram(path, args, options)) return ProgramRun{};
  return end;
}

}  // namespace wxtest
