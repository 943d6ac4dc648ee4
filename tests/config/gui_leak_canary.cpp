// A GUI program that leaks one object of its own from an event handler run
// by the toolkit's loop. Under LeakSanitizer with the GUI suppressions it
// must still fail: they hide none of our allocations.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>

namespace {
int* g_Kept = nullptr;
}

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) return 2;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "canary");
  frame->Show();
  frame->CallAfter([frame] {
    g_Kept = new int[4]{1, 2, 3, 4};
    std::printf("%d\n", g_Kept[3]);
    g_Kept = nullptr;  // the only pointer is gone: a leak of ours
    frame->Destroy();
    wxTheApp->ExitMainLoop();
  });
  wxTheApp->MainLoop();
  wxEntryCleanup();
  return 0;
}
