// The platform tests run the same code everywhere and ask the platform layer
// which rules apply.
#pragma once

#include "platform/module.h"

inline bool OnWindows() { return platform::PathSeparator() == '\\'; }
