/*
 * Maps a page index to the section id of the help format in use, and picks that format from the
 * help file's name.
 */
#include "config/model/help_ids.h"

namespace config {
namespace {
constexpr int kLastPage = 6;
constexpr int kWinHelpBase = 0x10000;
// Indexed by page: page 6 gives 1201 here, but 0x10006 under WinHelp.
constexpr int kHtmlIds[kLastPage + 1] = {0, 1200, 1100, 0, 1300, 1400, 1201};
constexpr const char* kCompiledHtmlEnding = ".chm";
}  // namespace

int HelpIdForPage(HelpKind kind, int page) {
  if (page < 0 || page > kLastPage) return 0;
  switch (kind) {
    case HelpKind::WinHelp:
      return kWinHelpBase + page;
    case HelpKind::CompiledHtml:
      return kHtmlIds[page];
    case HelpKind::None:
      break;
  }
  return 0;
}

HelpKind HelpKindForFile(const std::string& fileName) {
  const std::string ending = kCompiledHtmlEnding;
  // The size test keeps the subtraction from wrapping on short names; ".CHM" counts as WinHelp.
  if (fileName.size() >= ending.size() &&
      fileName.compare(fileName.size() - ending.size(), ending.size(), ending) == 0) {
    return HelpKind::CompiledHtml;
  }
  return HelpKind::WinHelp;
}

}  // namespace config
