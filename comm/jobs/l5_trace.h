// Trace lines of layer 5 and the S7 connection layer: every module and
// level of the device's mask. Used by the layer-5 sources only.
#pragma once

#include <cstdint>

namespace comm {

void L5TraceLine(std::int32_t devNr, const char* format, ...)
#if defined(__MINGW_PRINTF_FORMAT)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A data trace of a frame under a title ("L5 out", "L5 IN ").
void L5TraceData(std::int32_t devNr, const char* title, const void* data, std::int32_t length);

}  // namespace comm
