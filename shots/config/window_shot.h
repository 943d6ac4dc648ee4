// A window's picture as the screen shows it, saved as a PNG (a BMP where the
// toolkit has no PNG support: the static wxMSW of the Windows builds) into
// the folder $ZUV_SHOTS under a prefix and a name; the path is printed for
// the scripts that run the picture programs (scripts/show-windows).
// Each pictured window also passes the layout check: its faults are
// printed, and with $ZUV_LAYOUT_CHECK set they fail the run.
#pragma once

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#if wxUSE_LIBPNG
#include <wx/imagpng.h>
#endif
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/frame/window_functions.h"
#include "tests/support/wx_layout_check.h"

namespace configtest {

inline void CheckShotLayout(wxWindow& w, const std::string& name) {
  // Shown and settled: its images are read back from the screen too.
  const std::string report = wxtest::LayoutReport(&w, true);
  if (report.empty()) return;
  std::fprintf(stderr, "%s: %s\n", name.c_str(), report.c_str());
  if (std::getenv("ZUV_LAYOUT_CHECK") != nullptr) ADD_FAILURE() << name << ": " << report;
}

// Without the handler the save fails into a log box that nobody answers.
inline void AddShotImageHandler() {
#if wxUSE_LIBPNG
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
#endif
}
#if wxUSE_LIBPNG
inline constexpr wxBitmapType kShotType = wxBITMAP_TYPE_PNG;
inline constexpr const char* kShotSuffix = ".png";
#else
inline constexpr wxBitmapType kShotType = wxBITMAP_TYPE_BMP;
inline constexpr const char* kShotSuffix = ".bmp";
#endif

inline void SaveWindowShot(wxWindow& w, const std::string& prefix, const std::string& name) {
  CheckShotLayout(w, prefix + name);
  AddShotImageHandler();
  const char* folder = std::getenv("ZUV_SHOTS");
  const wxRect rect = w.GetScreenRect();
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  const std::string file = std::string(folder != nullptr ? folder : ".") + "/" + prefix + name + kShotSuffix;
  if (bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(file.c_str()), kShotType))
    std::printf("%s\n", file.c_str());
}

// Calls `then` from the running loop once the window has settled: the
// window system has mapped and painted it for some timer ticks, it shows on
// the screen with the client size its fitting asked for, and its place and
// size stayed the same for a tick (on a busy display that takes longer; at
// most a few seconds more).
inline void AfterSettling(wxWindow* window, const std::function<void()>& then, int settleTicks = 6) {
  constexpr int kTickMs = 50;
  const int maxTicks = settleTicks + 5000 / kTickMs;
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [timer, window, then, settleTicks, maxTicks, ticks = 0, last = wxRect()](wxTimerEvent&) mutable {
    const wxRect now = window->GetScreenRect();
    const bool still = now == last;
    last = now;
    if (++ticks < settleTicks) return;
    const wxSize fitted = config::FittedClientSize(window);
    const bool settled =
        still && window->IsShownOnScreen() && (fitted == wxDefaultSize || window->GetClientSize() == fitted);
    if (!settled && ticks < maxTicks) return;
    timer->Stop();
    then();
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->Start(kTickMs);
}

// From a modal dialog's running loop: photographs it once it has settled,
// then ends the loop.
inline void ShootModalWhenSettled(wxDialog& d, const std::string& prefix, const std::string& name) {
  AfterSettling(&d, [&d, prefix, name] {
    SaveWindowShot(d, prefix, name);
    d.EndModal(wxID_CANCEL);
  });
}

}  // namespace configtest
