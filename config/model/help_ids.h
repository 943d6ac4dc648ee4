// Help of the configuration program by page: which section id each kind of
// help controller shows for a page index, and the controller interface the
// application drives (natively there is none; tests give a fake one).
#pragma once

#include <string>

namespace config {

enum class HelpKind { None, WinHelp, CompiledHtml };

// 0 for the contents; an index above 6 or no controller also gives 0.
int HelpIdForPage(HelpKind kind, int page);
// Compiled HTML only for a name ending in exactly ".chm".
HelpKind HelpKindForFile(const std::string& fileName);

class HelpController {
 public:
  virtual ~HelpController() = default;
  virtual void DisplayContents() = 0;
  virtual void DisplaySection(int id) = 0;
};

}  // namespace config
