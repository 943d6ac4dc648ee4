// A toolkit module linked into a test build of the configuration program:
// it answers message boxes and modal dialogs without showing them, writes
// what the program showed into the file $ZUV_PROBE_REPORT (one line per
// event: "message", "dialog", "window", "page", "selected", "device",
// "parapath", "exit") and, with $ZUV_PROBE_SHOTS set, saves a PNG of the
// first window there (with $ZUV_PROBE_PAGES set, one PNG of each page of
// its notebook as well; with $ZUV_PROBE_CLICK set to a button id, that
// button of the window is pressed and the dialog it opens is saved too;
// each window or page saved is also walked by the layout check, one
// "layout" line per fault);
// then it closes that window (once $ZUV_PROBE_HOLD
// names a file that exists, when set), so that the program ends by its own
// path.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/module.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "config/app/tarlin_config_app.h"
#include "config/frame/wx_texts.h"
#include "tests/support/wx_layout_check.h"

namespace {

constexpr int kPollMs = 50;
// Bounded: a window that never shows ends the probe after this many polls.
constexpr int kMaxPolls = 400;
constexpr int kSettlePolls = 4;
constexpr int kDialogSettlePolls = 10;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

void Report(const std::string& kind, const wxString& a, const wxString& b = wxString()) {
  const std::string file = Env("ZUV_PROBE_REPORT");
  if (file.empty()) return;
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    wxString line = wxString::FromUTF8(kind.c_str()) + "\t" + a + "\t" + b;
    line.Replace("\n", "\\n");
    std::fputs(line.utf8_str().data(), f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}

class ProbeHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      Report("message", box->GetTitle(), box->GetMessage());
      const std::string answer = Env("ZUV_PROBE_ANSWER");
      if (answer == "no") return wxID_NO;
      if (answer == "cancel") return wxID_CANCEL;
      return (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_YES : wxID_OK;
    }
    Report("dialog", dialog->GetClassInfo()->GetClassName(), dialog->GetTitle());
    const std::string mode = Env("ZUV_PROBE_DIALOG");
    if (mode == "show") {
      shown = dialog;  // the watcher photographs and cancels it
      return wxID_NONE;
    }
    return mode == "ok" ? 5100 : wxID_CANCEL;
  }
  void Exit(wxDialog* dialog) override {
    if (dialog == shown) shown = nullptr;
    ++exits;
  }

 public:
  wxDialog* shown = nullptr;
  int exits = 0;
};

ProbeHook* g_Hook = nullptr;

// The main window's pages by their window ids, for the screenshots' names.
const char* PageName(int id) {
  switch (id) {
    case 1033: return "connections";
    case 1018: return "devices";
    case 1019: return "test";
    case 1040: return "opc-options";
    case 1088: return "program-options";
    default: return "page";
  }
}

void SaveShot(wxTopLevelWindow* window, const std::string& folder,
              const wxString& suffix = wxString()) {
  const wxRect rect = window->GetScreenRect();
  const wxString name = window->GetClassInfo()->GetClassName() + suffix;
  // Shown and settled: its images are read back from the screen too.
  for (const std::string& fault : wxtest::CheckLayout(window, true))
    Report("layout", name, wxString::FromUTF8(fault.c_str()));
#if wxUSE_LIBPNG
  const wxString file = wxString::FromUTF8(folder.c_str()) + "/" + name + ".png";
#else
  // The static wxMSW of the Windows builds has no PNG support.
  const wxString file = wxString::FromUTF8(folder.c_str()) + "/" + name + ".bmp";
#endif
#ifndef __WXMSW__
  // The X server's own picture: a screen DC of GTK 3 may return what the
  // window showed before a page change.
  const wxString grab = wxString::Format("import -window root -crop %dx%d+%d+%d ", rect.width,
                                         rect.height, rect.x, rect.y);
  if (wxExecute(grab + "\"" + file + "\"", wxEXEC_SYNC) == 0) return;
#endif
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
#if wxUSE_LIBPNG
  bitmap.ConvertToImage().SaveFile(file, wxBITMAP_TYPE_PNG);
#else
  bitmap.ConvertToImage().SaveFile(file, wxBITMAP_TYPE_BMP);
#endif
}

class ProbeWatcher : public wxEvtHandler {
 public:
  ProbeWatcher() : m_Timer(this) {
    Bind(wxEVT_TIMER, &ProbeWatcher::OnTimer, this);
    m_Timer.Start(kPollMs);
  }

 private:
  void OnTimer(wxTimerEvent&) {
    if (++m_Polls > kMaxPolls) {
      m_Timer.Stop();
      Report("timeout", "");
      std::_Exit(3);
    }
    if (g_Hook != nullptr && g_Hook->shown != nullptr && g_Hook->shown->IsShown()) {
      // A dialog over the window: raised, and given time for its first paint.
      if (m_Shown == 0) g_Hook->shown->Raise();
      if (++m_Shown < kDialogSettlePolls) return;
      m_Shown = 0;
      const std::string shots = Env("ZUV_PROBE_SHOTS");
      if (!shots.empty()) SaveShot(g_Hook->shown, shots);
      g_Hook->shown->EndModal(wxID_CANCEL);
      return;
    }
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (top == nullptr || !top->IsShown()) return;
    if (++m_Shown < kSettlePolls) return;  // let the first paint finish
    if (!m_Reported) {
      m_Reported = true;
      ReportWindow(top);
    }
    if (!ShootNextPage(top)) return;
    if (!m_Clicked && !Env("ZUV_PROBE_CLICK").empty()) {
      m_Clicked = true;
      m_Polls = 0;
      // Outside this timer's handler, so that the dialog's own loop runs it.
      const int id = std::atoi(Env("ZUV_PROBE_CLICK").c_str());
      top->CallAfter([top, id] {
        wxWindow* button = top->FindWindow(id);
        if (button == nullptr || !button->IsEnabled()) {
          Report("click", wxString::Format("%d", id), "missing");
          return;
        }
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
      });
      return;
    }
    // The clicked button's dialog runs inside the window: it ends first.
    if (m_Clicked && g_Hook != nullptr && g_Hook->exits == 0) return;
    const std::string hold = Env("ZUV_PROBE_HOLD");
    struct stat st {};
    if (!hold.empty() && ::stat(hold.c_str(), &st) != 0) {
      m_Polls = 0;  // held until the file appears; the test bounds that wait
      return;
    }
    m_Timer.Stop();
    top->Close(true);
  }

  // With $ZUV_PROBE_PAGES: selects each page in turn and saves it once it
  // has settled; true when all are done.
  bool ShootNextPage(wxTopLevelWindow* top) {
    const std::string shots = Env("ZUV_PROBE_SHOTS");
    auto* book = dynamic_cast<wxNotebook*>(top->FindWindow("notebook"));
    if (shots.empty() || Env("ZUV_PROBE_PAGES").empty() || book == nullptr) return true;
    if (m_Page > 0) {
      wxWindow* page = book->GetPage(static_cast<size_t>(m_Page - 1));
      SaveShot(top, shots, wxString("-") + PageName(page->GetId()));
    }
    if (static_cast<size_t>(m_Page) >= book->GetPageCount()) return true;
    book->SetSelection(static_cast<size_t>(m_Page++));
    m_Shown = 0;
    return false;
  }

  void ReportWindow(wxTopLevelWindow* top) {
    Report("window", top->GetClassInfo()->GetClassName(), top->GetTitle());
    if (auto* book = dynamic_cast<wxNotebook*>(top->FindWindow("notebook"))) {
      for (size_t i = 0; i < book->GetPageCount(); ++i) Report("page", book->GetPageText(i));
      if (book->GetSelection() != wxNOT_FOUND)
        Report("selected", book->GetPageText(static_cast<size_t>(book->GetSelection())));
    }
    config::TarlinConfigApp& app = wxGetApp();
    Report("device", wxString::Format("%d", app.GetSelectedDevice()),
           app.IsDeviceFixed() ? "fixed" : "free");
    Report("parapath", config::FromNarrow(app.GetParaPath()));
    const std::string shots = Env("ZUV_PROBE_SHOTS");
    if (!shots.empty()) SaveShot(top, shots);
  }

  wxTimer m_Timer;
  int m_Polls = 0;
  int m_Shown = 0;
  bool m_Reported = false;
  bool m_Clicked = false;
  int m_Page = 0;
};

class ProbeModule : public wxModule {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    m_Hook.Register();
    g_Hook = &m_Hook;
    m_Watcher = new ProbeWatcher;
    return true;
  }
  void OnExit() override {
    Report("exit", "");
    delete m_Watcher;
    m_Watcher = nullptr;
    m_Hook.Unregister();
    g_Hook = nullptr;
  }

 private:
  ProbeHook m_Hook;
  ProbeWatcher* m_Watcher = nullptr;
  wxDECLARE_DYNAMIC_CLASS(ProbeModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(ProbeModule, wxModule);

}  // namespace
