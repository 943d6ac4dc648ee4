// What the parameter store may ask of a device's open layer stack: take a new
// list of layer parameter records. The store holds the stack through this
// interface only (the kernel's Layer implements it), so that the store never
// includes the kernel.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

class LayerParasSink {
 public:
  virtual ~LayerParasSink() = default;

  // Hands the LayerParaRecord list (length in bytes) to the stack: each layer
  // takes its own record and passes the list down. The result is the sum of
  // the sizes of the records taken, or a layer's failure.
  virtual trl::Result SetParas(const void* list, std::int32_t length) = 0;
};
