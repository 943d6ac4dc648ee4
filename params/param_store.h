// The parameter store's API: per library device (0..255) the device type and
// one parameter block per parameter type, mirrored in the device's XML
// document. Called by the communication DLL's SCP code and kernel and by the
// configuration program; every operation checks its arguments first and
// returns a library result, never an exception.
#pragma once

#include <cstdint>

#include "base/result_codes.h"
#include "params/store_build.h"

class LayerParasSink;

// Stores a block: the type's set operation (length checked, short forms
// zero the tables they leave out, an open stack of the type gets the new
// records). Without the in-memory bit 0x20 the device turns to memory mode
// and its document's section is rewritten (the file is saved by WriteDevice).
trl::Result TRL_SetParas(std::int32_t devNr, std::int32_t paraType, const void* para,
                         std::int32_t len);
// Copies a block out. In file mode, on a device without an open stack, every
// fetch first rebuilds the device from its file.
trl::Result TRL_GetParas(std::int32_t devNr, std::int32_t paraType, void* para, std::int32_t len);
// -1, 0..21 and 32..53 are accepted; TRL_ERR_DEVICE_OPEN while a stack is open.
trl::Result TRL_SetDevType(std::int32_t devNr, std::int32_t devType);
// The device type (-1 when none), or TRL_ERR_BAD_DEVNR as an int32.
std::int32_t TRL_GetDevType(std::int32_t devNr);
// One type's block from or into the device's document.
trl::Result TRL_ReadParas(std::int32_t devNr, std::int32_t paraType);
trl::Result TRL_WriteParas(std::int32_t devNr, std::int32_t paraType);

#if !ZUV_PARAS_COMM_BUILD
// The names of the usable TAPI modem lines (data modems that can make
// calls), in device order, each with its NUL, as many as fit before the
// first that does not; the rest of the buffer is zero. Returns the bytes
// written, TRL_ERR_BAD_PARAM for a null buffer or a length below 1, or
// TRL_ERR_NO_MEMORY (buffer zeroed) when the line enumerator cannot be had.
// Configuration program only.
std::int32_t TRL_GetTapiModemNames(char* names, std::int32_t len);
#endif

// The dispatchers behind the API; each takes the device lock (re-entrant,
// so the API's own callers already holding it are fine).
trl::Result Paras_StoreByType(std::int32_t devNr, std::int32_t paraType, const void* para,
                              std::int32_t len);
// The type's load: an existing block returns to its defaults, a missing one
// is created from the document, else from the defaults.
trl::Result Paras_LoadByType(std::int32_t devNr, std::int32_t paraType);

// For the communication kernel's stack builder, under the device lock:
// whether the device has a block of the type, a view of it (null when none;
// valid while the caller holds the device lock), and the type's send
// operation towards a stack that is not in the device table yet.
bool Paras_HasBlock(std::int32_t devNr, std::int32_t paraType);
const std::uint8_t* Paras_PeekBlock(std::int32_t devNr, std::int32_t paraType);
trl::Result Paras_SendLayerParas(std::int32_t devNr, std::int32_t paraType, LayerParasSink* top);

// For layer 5's local lifelist of an S7_TCPIP device: per connection entry
// (0..15) of the device's S7_TCPIP block, whether it names a PLC, its PLC
// number and its CPU family (bIs200).
struct S7TcpipStation {
  bool hasAddress;  // Address is not empty
  std::uint16_t wPlcNr;
  std::uint8_t bIs200;
};
inline constexpr std::int32_t kS7TcpipStationCount = 16;
// Under the device lock: fills out[0..15] and returns 16; returns 0 and
// writes nothing when the device has no S7_TCPIP block, the device number is
// bad or out is null.
std::int32_t Paras_S7TcpipStations(std::int32_t devNr, S7TcpipStation out[kS7TcpipStationCount]);

// For a connect on a device whose S7_TCPIP block is in the direct mode,
// where each connection entry names one PLC: the block's layer parameters
// sent to stack again, with connection index `index` describing the first
// entry whose PLC number is `station` and that has an address, so that the
// index dials that PLC. 0 when sent; 1 when the device has no S7_TCPIP block
// or it is in the projected or routing mode (nothing is sent);
// TRL_ERR_NO_INDEX when no entry names the station.
trl::Result Paras_S7TcpipSendStationParas(std::int32_t devNr, std::int32_t index,
                                          std::int32_t station, LayerParasSink* stack);
