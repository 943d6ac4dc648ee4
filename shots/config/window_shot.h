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
#include <string>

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

// From a modal dialog's running loop: photographs it once the window system
// has mapped and painted it (a few timer ticks), then ends the loop.
inline void ShootModalWhenSettled(wxDialog& d, const std::string& prefix, const std::string& name) {
  constexpr int kSettleTicks = 6;
  constexpr int kTickMs = 50;
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [&d, timer, prefix, name, ticks = 0](wxTimerEvent&) mutable {
    if (++ticks < kSettleTicks) return;
    timer->Stop();
    SaveWindowShot(d, prefix, name);
    d.EndModal(wxID_CANCEL);
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->Start(kTickMs);
}

}  // namespace configtest
