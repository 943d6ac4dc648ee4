#include "config/panels/program_runner.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <system_error>

#include "config/frame/wx_texts.h"
#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace config {
namespace {

ProgramStarter g_Starter = nullptr;

// Asked of the file system in the narrow encoding the path is in (the
// toolkit would convert its own text by the locale).
bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::PathFromNarrow(path), ec);
}

// The file below the folder when the folder is given absolutely and holds it.
std::string ProgramIn(const std::string& folder, const std::string& file) {
  if (folder.empty() || !wxFileName(FromNarrow(folder)).IsAbsolute()) return std::string();
  const std::string path = platform::JoinPath(folder, file);
  return IsFile(path) ? path : std::string();
}

}  // namespace

void SetProgramStarter(ProgramStarter starter) { g_Starter = starter; }

std::string FindToolProgram(const std::string& file, const std::string& systemFolder,
                            const std::string& searchPath, char listSeparator) {
  if (std::string path = ProgramIn(systemFolder, file); !path.empty()) return path;
  return platform::FindOnSearchPath(file, searchPath, listSeparator, [](const std::string& path) {
    return IsFile(path);
  });
}

std::string FindToolProgram(const std::string& file) {
  return FindToolProgram(file, platform::GetKnownFolder(platform::KnownFolder::SystemFolder),
                         platform::GetEnv("PATH").value_or(std::string()),
                         // The toolkit knows the system's separator of path lists.
                         static_cast<char>(wxString(wxPATH_SEP)[0]));
}

bool RunToolProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::function<void()>& ended) {
  auto* top =
      dynamic_cast<wxTopLevelWindow*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  bool minimised = false;
  platform::StartOptions options;
  options.highPriority = true;
  options.wait = true;
  options.started = [&] {
    if (top != nullptr && !top->IsIconized()) {
      top->Iconize(true);
      minimised = true;
    }
  };
  // Paint and size events only: the program shows its windows but takes no
  // input until the tool has ended.
  options.whileWaiting = [] {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  };
  const ProgramStarter start = g_Starter != nullptr ? g_Starter : &platform::StartProgram;
  const bool ran = start(program, args, options);
  if (ran && ended) ended();
  if (minimised) top->Iconize(false);
  return ran;
}

}  // namespace config
