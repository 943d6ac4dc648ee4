// The native build's narrow encoding as Windows-1252 for one test, so that
// paths and names in the ANSI code page are tested as Windows sees them.
#pragma once

#include "platform/narrow_text.h"

namespace configtest {

struct NarrowAsWindows1252 {
  NarrowAsWindows1252() { platform::SetNarrowWindows1252(true); }
  ~NarrowAsWindows1252() { platform::SetNarrowWindows1252(false); }
  NarrowAsWindows1252(const NarrowAsWindows1252&) = delete;
  NarrowAsWindows1252& operator=(const NarrowAsWindows1252&) = delete;
};

}  // namespace configtest
