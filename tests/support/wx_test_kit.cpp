/*
 * Runs GoogleTest inside a started wxWidgets application and lets tests drive windows without a
 * user. Events are built by hand and handed straight to the controls' handlers, modal dialogs are
 * answered or driven through a hook, and separate programs run under a time limit. RunAllTests has
 * to start the toolkit first, since the helpers work on wxTheApp or on live windows. ModalScript
 * keeps the open dialogs as a stack that Enter pushes, Exit pops and one shared timer watches.
 */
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
#include <cwchar>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/spawn.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/display_wait.h"
#endif

namespace wxtest {
namespace {

// Bounds ProcessEvents: a handler that posts a new event each time it runs would otherwise keep it
// looping forever.
constexpr int kMaxEventRounds = 50;
constexpr auto kChildPoll = std::chrono::milliseconds(10);

// Turns a toolkit assert into a non-fatal failure at the asserting source line, so the running
// test fails but goes on.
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
  // Known only once InitGoogleTest has parsed the arguments; it also takes its own flags out of
  // argv before the toolkit reads the rest.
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
  // The application object is still owned here, as SetInstance has not been called yet, so this
  // path deletes it.
  if (!hold) {
    delete app;
    std::fprintf(stderr, "the toolkit did not start: %s\n", reason.c_str());
    return 2;
  }
#endif
  wxApp::SetInstance(app);
  const bool started = wxEntryStart(argc, argv);
#ifndef _WIN32
  // Released only after wxEntryStart has made its own connection or failed, so the server is not
  // left without a client in between.
  hold.reset();
#endif
  if (!started) {
    std::fprintf(stderr, "the toolkit did not start on DISPLAY=%s\n", std::getenv("DISPLAY"));
    return 2;
  }
  wxSetAssertHandler(FailOnAssert);
  const int rc = RUN_ALL_TESTS();
  // Windows the last test destroyed are deleted in idle time, which must happen while the
  // application still exists. OnExit is called by hand because wxEntry, which would do it, is not
  // used.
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

// The handlers have run by the time this returns. A failed ASSERT leaves only this function, so
// the calling test goes on.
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
  // SetSelection sends no event, so one is built below; the selection comes first so that a
  // handler reading the combo sees the new entry.
  combo->SetSelection(index);
  wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
  event.SetEventObject(combo);
  event.SetInt(index);
  event.SetString(combo->GetString(static_cast<unsigned>(index)));
  combo->GetEventHandler()->ProcessEvent(event);
}

void UpdateUI(wxWindow* window) { window->UpdateWindowUI(wxUPDATE_UI_RECURSE); }

// Update handlers run first, so the answer follows the present state. A missing control gives
// false, just like a disabled one.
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
  // The key goes to the validator alone, before the text changes, and its skip flag is the
  // verdict. Without a validator every character is accepted.
  bool accepted = true;
  if (wxValidator* v = field->GetValidator()) {
    v->ProcessEvent(key);
    accepted = key.GetSkipped();
  }
  if (accepted) field->AppendText(wxString(c));
  return accepted;
}

ModalScript::ModalScript(std::chrono::milliseconds watchdog) : m_Watchdog(watchdog) {
  // Ending the dialog lets its ShowModal return, so a forgotten dialog fails the test instead of
  // hanging it.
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

// Any result but wxID_NONE becomes ShowModal's result without the dialog being shown. Message
// boxes thus never appear: they take the next queued answer, or Yes or OK when the queue is empty.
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
    // The dialog is not running yet, so the call is queued for its modal loop. The copy keeps the
    // driver as it was at opening, even if the test sets another meanwhile.
    auto run = driver;
    dialog->CallAfter([run, dialog] { run(*dialog); });
  }
  return wxID_NONE;
}

void ModalScript::Exit(wxDialog* dialog) {
  if (!m_Open.empty() && m_Open.back() == dialog) m_Open.pop_back();
  // While an outer dialog is still open the timer is left alone.
  if (m_Open.empty()) m_Timer.Stop();
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
  return wxString::FromUTF8(utf8.c_str()).ToStdWstring();
}

// The environment of this process with the values given set (replaced where
// they are present): a block of "name=value" strings as CreateProcess takes it.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = own; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : env) {
    const std::wstring key = Wide(name) + L"=";
    // The key includes the equals sign, so setting PATH replaces "Path=..." but leaves PATHEXT
    // alone. Case is ignored, as Windows does for variable names.
    std::erase_if(entries, [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), key.c_str(), key.size()) == 0; });
    entries.push_back(key + Wide(value));
  }
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  // Each entry ends in a null; this extra one ends the block.
  return block + L'\0';
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      std::chrono::milliseconds limit) {
  ProgramRun run;
  // Kept in a writable string because CreateProcessW may modify its command line buffer.
  std::wstring line = Wide(platform::WindowsCommandLine(path, args));
  std::wstring block = EnvironmentBlock(env);
  STARTUPINFOW start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(Wide(path).c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &start, &process))
    return run;
  ::CloseHandle(process.hThread);
  // TerminateProcess only begins the ending, hence the second wait, bounded by the same limit.
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count()));
    run.timedOut = true;
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
  }
  ::CloseHandle(process.hProcess);
  return run;
}
#else
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      std::chrono::milliseconds limit) {
  ProgramRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Runs in the forked child, so the test's own environment stays unchanged.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // WNOHANG gives 0 while the child runs, so the deadline is checked between short sleeps. A
  // killed child is waited for again so that no zombie stays.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timedOut = true;
      return run;
    }
    std::this_thread::sleep_for(kChildPoll);
  }
  // Follows the shell's convention: exit 3 gives 3, death by signal 11 gives 139, and a failed
  // execv gives 127.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

#endif

}  // namespace wxtest
