// The trace lines of the USB device access: no device, the USB module bit,
// level 1. For kv_usb*.cpp only.
#pragma once

#include "base/trace.h"

#define KV_USB_LINE(...) \
  ::trace::DevLine(::trace::kNoDevice, ::trace::kModUsb, ::trace::kLevelEvent, __VA_ARGS__)
