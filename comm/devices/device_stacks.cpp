#include "comm/devices/device_stacks.h"

#include <array>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "comm/layers/cifl2.h"
#include "comm/layers/cifl3.h"
#include "comm/layers/cifxl2.h"
#include "comm/layers/cifxl3.h"
#include "comm/layers/softingl2.h"
#include "comm/layers/softingl3.h"
#include "comm/layers/z7orozad.h"
#include "comm/layers/pca.h"
#include "comm/layers/rfc1006.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/seriell.h"
#include "usbaccess/kv_usb.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/usb.h"
#include "comm/layers/v24.h"
#include "comm/layers/zv.h"
#include "comm/layers/zvpro.h"
#include "params/para_types.h"

namespace comm {

namespace devices {
namespace {

using LayerFactory = Layer* (*)(std::int32_t devNr);

template <typename T>
Layer* Make(std::int32_t devNr) {
  return new (std::nothrow) T(devNr);
}

// The USB layer over the library's own device access.
Layer* MakeUsb(std::int32_t devNr) {
  std::unique_ptr<usbaccess::UsbDeviceAccess> access(new (std::nothrow) usbaccess::KV_USB());
  return new (std::nothrow) USB(devNr, std::move(access));
}

struct LayerClass {
  LayerId id;
  const char* name;
  LayerFactory make;  // null: not built yet, a stack that needs it cannot open
};

// One entry per layer class; a layer becomes available to every stack that
// names it by filling in its factory here.
constexpr LayerClass kLayerClasses[] = {
    {LayerId::kZ7Orozad, "Z7Orozad", &Make<Z7Orozad>},
    {LayerId::kS7PG, "S7PG", &Make<S7PG>},
    {LayerId::kS7PGPlus, "S7PGPlus", &Make<S7PGPlus>},
    {LayerId::kRFC1006, "RFC1006", &Make<RFC1006>},
    {LayerId::kZV, "ZV", &Make<ZV>},
    {LayerId::kZVPro, "ZVPro", &Make<ZVPro>},
    {LayerId::kTCPIP, "TCPIP", &Make<TCPIP>},
    {LayerId::kUSB, "USB", &MakeUsb},
    {LayerId::kSoftingL3, "SoftingL3", &Make<SoftingL3>},
    {LayerId::kSoftingL2, "SoftingL2", &Make<SoftingL2>},
    {LayerId::kCifL3, "CifL3", &Make<CifL3>},
    {LayerId::kCifL2, "CifL2", &Make<CifL2>},
    {LayerId::kCifxL3, "CifxL3", &Make<CifxL3>},
    {LayerId::kCifxL2, "CifxL2", &Make<CifxL2>},
    {LayerId::kPCA, "PCA", &Make<PCA>},
    {LayerId::kSeriell, "Seriell", &Make<Seriell>},
    {LayerId::kV24, "V24", &Make<V24>},
};

const LayerClass* FindClass(LayerId id) {
  for (const LayerClass& c : kLayerClasses)
    if (c.id == id) return &c;
  return nullptr;
}

// Placeholder in a row for the S7 layer that the block chooses.
constexpr LayerId kChosenS7 = LayerId::kS7PGPlus;

// A row's device type is its parameter type with the in-memory bit.
struct StackRow {
  std::int32_t paraType;
  bool s7ByBlock;  // types 35 and 36: S7PG or S7PGPlus by the block's option bit
  std::array<LayerId, 5> layers;
  std::size_t count;
};

constexpr StackRow kStacks[] = {
    {params::kS7Tcpip, false, {LayerId::kZ7Orozad, LayerId::kRFC1006, LayerId::kTCPIP}, 3},
    {params::kS7Zv, false, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kZV, LayerId::kTCPIP}, 4},
    {params::kS7Zv50, false, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kZV, LayerId::kTCPIP}, 4},
    {params::kS7ZvPro, true, {LayerId::kZ7Orozad, kChosenS7, LayerId::kZVPro, LayerId::kTCPIP}, 4},
    {params::kS7ZvUsb, true, {LayerId::kZ7Orozad, kChosenS7, LayerId::kZVPro, LayerId::kUSB}, 4},
    {params::kS7Softing, false,
     {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kSoftingL3, LayerId::kSoftingL2}, 4},
    {params::kS7Cif, false, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kCifL3, LayerId::kCifL2}, 4},
    {params::kS7MpiSer, false,
     {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kPCA, LayerId::kSeriell, LayerId::kV24}, 5},
    {params::kS7Cifx, false,
     {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kCifxL3, LayerId::kCifxL2}, 4},
};

const StackRow* FindRow(std::int32_t devType) {
  for (const StackRow& row : kStacks)
    if (params::WithInMemoryBit(row.paraType) == devType) return &row;
  return nullptr;
}

// The option the SCP open writes from the record's UseNoAdvProt: bit 0 of
// byte 5 of the adapter blocks asks for the plain S7PG layer.
constexpr std::size_t kNoAdvProtByte = 5;
constexpr std::uint8_t kNoAdvProtBit = 0x01;

}  // namespace

const char* LayerName(LayerId id) {
  const LayerClass* c = FindClass(id);
  return c != nullptr ? c->name : "?";
}

std::int32_t StackParaType(std::int32_t devType) {
  const StackRow* row = FindRow(devType);
  return row != nullptr ? row->paraType : -1;
}

std::vector<LayerId> StackLayers(std::int32_t devType, const std::uint8_t* block) {
  const StackRow* row = FindRow(devType);
  if (row == nullptr) return {};
  std::vector<LayerId> layers(row->layers.begin(),
                              row->layers.begin() + static_cast<std::ptrdiff_t>(row->count));
  if (row->s7ByBlock) {
    const bool plain = block != nullptr && (block[kNoAdvProtByte] & kNoAdvProtBit) != 0;
    layers[1] = plain ? LayerId::kS7PG : LayerId::kS7PGPlus;
  }
  return layers;
}

bool LayerAvailable(LayerId id) {
  const LayerClass* c = FindClass(id);
  return c != nullptr && c->make != nullptr;
}

Layer* CreateLayer(LayerId id, std::int32_t devNr) {
  const LayerClass* c = FindClass(id);
  return c != nullptr && c->make != nullptr ? c->make(devNr) : nullptr;
}

}  // namespace devices

}  // namespace comm
