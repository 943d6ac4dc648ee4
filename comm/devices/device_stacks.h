// The stack table of the device open: which protocol layers, top first, a
// device type gets, and which parameter type configures them. Used by the
// device API (devices.cpp) and its tests.
#pragma once

#include <cstdint>
#include <vector>

namespace comm {

class Layer;

namespace devices {

// Every layer class that some device type stacks.
enum class LayerId : std::uint8_t {
  kZ7Orozad,
  kS7PG,
  kS7PGPlus,
  kRFC1006,
  kZV,
  kZVPro,
  kTCPIP,
  kUSB,
  kSoftingL3,
  kSoftingL2,
  kCifL3,
  kCifL2,
  kCifxL3,
  kCifxL2,
  kPCA,
  kSeriell,
  kV24,
};

const char* LayerName(LayerId id);

// The parameter type of a device type with a stack (the type without the
// in-memory bit 0x20), or -1 for a type without stack.
std::int32_t StackParaType(std::int32_t devType);

// The layers of the type's stack, top first; empty for a type without
// stack. block is the device's block of the parameter type, or null when
// the store has none yet (types 35 and 36 choose their S7 layer by it).
std::vector<LayerId> StackLayers(std::int32_t devType, const std::uint8_t* block);

// Whether the layer class is built (a stack that needs one that is not
// cannot open).
bool LayerAvailable(LayerId id);

// A new layer of that class for the device, or null while the class is not
// built yet (or cannot be allocated).
Layer* CreateLayer(LayerId id, std::int32_t devNr);

}  // namespace devices

}  // namespace comm
