/*
 * Formats layer 5's text lines and frame dumps and passes them on under the device's mask,
 * skipping the work when no such line is wanted.
 */
#include "comm/jobs/l5_trace.h"

#include <cstdarg>
#include <cstdio>

#include "base/trace.h"

namespace comm {

void L5TraceLine(std::int32_t devNr, const char* format, ...) {
  const auto dev = static_cast<std::uint32_t>(devNr);
  if (!trace::DeviceLineWanted(dev, trace::kAllMasks, trace::kAllMasks)) return;
  char line[trace::kLineSize];
  va_list args;
  va_start(args, format);
  // A text longer than the buffer is cut and still ends in a null.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Goes through "%s" because the finished text may itself contain percent signs.
  trace::TrcPrintf(trace::DeviceMask(dev), trace::kAllMasks, trace::kAllMasks, "%s", line);
}

void L5TraceData(std::int32_t devNr, const char* title, const void* data, std::int32_t length) {
  const auto dev = static_cast<std::uint32_t>(devNr);
  if (data == nullptr || length <= 0) return;
  if (!trace::DeviceLineWanted(dev, trace::kAllMasks, trace::kAllMasks)) return;
  trace::TrcPrintBuffer(trace::DeviceMask(dev), trace::kAllMasks, trace::kAllMasks, title, data,
                        static_cast<std::uint32_t>(length));
}

}  // namespace comm
