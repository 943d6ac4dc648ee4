// A window's picture as the screen shows it, saved as a PNG into the folder
// $ZUV_SHOTS under a prefix and a name; the path is printed for the
// scripts that run the picture programs (show-entry-dialogs, show-panels).
#pragma once

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace configtest {

inline void SaveWindowShot(wxWindow& w, const std::string& prefix, const std::string& name) {
  const char* folder = std::getenv("ZUV_SHOTS");
  const wxRect rect = w.GetScreenRect();
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  const std::string file = std::string(folder != nullptr ? folder : ".") + "/" + prefix + name + ".png";
  if (bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_PNG))
    std::printf("%s\n", file.c_str());
}

}  // namespace configtest
