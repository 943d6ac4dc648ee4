// The test kit of the configuration program's windows (wxWidgets under
// Xvfb): the main of a GUI test program, with toolkit asserts failing the
// test; real command, update and key events sent to controls by id; a
// script for modal dialogs (message boxes answered without showing, own
// dialogs driven inside their modal loop, a watchdog that ends a dialog
// left open); and a bounded run of a program in a child process.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/spawn.h"

class wxApp;
class wxComboBox;
class wxTextCtrl;

namespace wxtest {

// Starts the toolkit with the application object given (not its OnInit),
// runs every test and cleans up. The program's main calls it.
int RunAllTests(int argc, char** argv, wxApp* app);

// Pending events and idle handlers, as the event loop would run them.
void ProcessEvents();

template <typename T>
T* Find(wxWindow* root, int id) {
  return root == nullptr ? nullptr : dynamic_cast<T*>(root->FindWindow(id));
}

// A button click of that id, sent from the control as the toolkit sends it.
void Click(wxWindow* root, int id);
// Whether a modal dialog stayed open after a click made inside its loop
// (a refused OK): wxMSW reports IsModal() until the loop has returned, so
// the dialog's being shown tells it on every toolkit.
inline bool StillOpen(const wxDialog& dialog) { return dialog.IsShown(); }
// The update-UI events of the window and its children (enable states).
void UpdateUI(wxWindow* window);
bool IsEnabled(wxWindow* root, int id);
// The user picks the combo's item of that index: the selection changes and
// the combo's selection event is sent as the toolkit sends it.
void Choose(wxComboBox* combo, int index);
// A key typed into the field: the character event goes through the field's
// validator; an accepted character is appended. True when accepted.
bool TypeChar(wxTextCtrl* field, wxChar c);

struct ShownBox {
  wxString caption;
  wxString message;
  long style = 0;
};

// While it lives: message boxes are recorded and answered from `answers`
// (OK, or Yes for a question, when empty) without being shown; any other
// modal dialog is shown and `driver` runs inside its modal loop; a dialog
// still open after the watchdog time fails the test and is cancelled. The
// time counts from the start of the modal call, before the dialog shows: a
// sanitizer build on a busy machine takes seconds to show a large dialog,
// and a pictured one waits for its painting and reads the screen back.
class ModalScript : public wxModalDialogHook {
 public:
  explicit ModalScript(std::chrono::milliseconds watchdog = std::chrono::seconds(30));
  ~ModalScript() override;

  std::vector<ShownBox> boxes;
  std::deque<int> answers;
  std::function<void(wxDialog&)> driver;
  int dialogsShown = 0;

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  std::chrono::milliseconds m_Watchdog;
  std::vector<wxDialog*> m_Open;
  wxTimer m_Timer;
};

// How a program run ended (exit code -1 when it could not start).
using ProgramRun = platform::ProgramEnd;

// Runs the program with the arguments and extra environment (texts in the
// platform's narrow encoding), waiting at most `limit`; a program still
// running then is ended. The platform's program start does it.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      std::chrono::milliseconds limit);

}  // namespace wxtest
