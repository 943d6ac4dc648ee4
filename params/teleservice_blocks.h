// Parameter blocks of teleservice, remote access to a PLC through a modem,
// which has no stack of its own: S7_TS_AT (code 9, set also as 41: a modem
// driven by AT commands on a COM port) and S7_TS_TAPI (10, set also as 42: a
// TAPI line). Their User and Password stay plain texts in the device file,
// which the outside communication library reads. Used by the configuration
// program's store (type table, device file) and its panels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/conn_entries.h"
#include "params/para_types.h"

namespace params {

inline constexpr std::size_t kTsOptionWords = 3;
inline constexpr std::size_t kTsNumberSize = 32;  // numbers, user, password, call-back: 31 characters
inline constexpr std::size_t kTsInitSize = 64;    // modem initialisation: 63 characters
inline constexpr std::size_t kTsInitCount = 4;
inline constexpr std::size_t kTsModemNameSize = 128;  // 127 characters

#pragma pack(push, 1)

// The head of both teleservice blocks; from lTimeOut on it lies as the first
// 16 bytes of the bus head (bus_head.h).
struct TeleserviceHead {
  std::uint32_t Options[kTsOptionWords];  // kept and passed through; not in the file
  std::uint8_t reserved12[4];
  std::int32_t lTimeOut;  // ms
  std::uint8_t bCredits;
  std::uint8_t reserved21;
  std::uint16_t wMaxPDUSize;
  std::uint8_t reserved24[4];
  std::int32_t ConnTyp;
  std::uint8_t reserved32[28];
};

// Dialling attempts and options, the same in both blocks.
struct TeleserviceDialing {
  std::int32_t DialRetries;
  std::int32_t RetryDelay;
  std::int32_t MinDialUpTimeOut;
  std::uint32_t Flags;
};

// Own location, number to call and remote access, the same in both blocks.
struct TeleserviceNumbers {
  char OwnNoCountry[kTsNumberSize];
  char OwnNoCity[kTsNumberSize];
  char OwnNoLocal[kTsNumberSize];
  char PreNoCountry[kTsNumberSize];
  char PreNoCity[kTsNumberSize];
  char PreNoLocal[kTsNumberSize];
  std::uint8_t reserved192[64];
  char CallNoCountry[kTsNumberSize];
  char CallNoCity[kTsNumberSize];
  char CallNoLocal[kTsNumberSize];
  char User[kTsNumberSize];      // remote access: never traced or logged
  char Password[kTsNumberSize];  // remote access: never traced or logged
  char CallBackNo[kTsNumberSize];
  std::uint8_t reserved448[64];
  std::int32_t UseCallBackNo;
  std::uint8_t reserved516[12];
};

struct S7_TS_AT_PARAS {
  TeleserviceHead Head;
  std::int32_t PortNr;  // COM port number - 1
  std::int32_t MaxBaud;
  std::int32_t DataBits;
  std::int32_t Parity;  // a character code, 'N' by default
  std::int32_t StopBits;
  std::int32_t Handshake;
  char Init[kTsInitCount][kTsInitSize];  // Init1 .. Init4
  std::uint8_t DialType;         // 'T', 'P' or 0
  std::uint8_t AutoAnswer;       // '0' .. '9' or 0
  std::uint8_t WaitForDialTone;  // '3', '4' or 0
  std::uint8_t reserved343;
  TeleserviceDialing Dialing;
  std::uint8_t reserved360[28];
  TeleserviceNumbers Numbers;
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

struct S7_TS_TAPI_PARAS {
  TeleserviceHead Head;
  char ModemName[kTsModemNameSize];  // the TAPI line to dial through
  std::uint8_t AutoAnswer;           // '0' .. '9' or 0
  std::uint8_t reserved189[3];
  TeleserviceDialing Dialing;
  std::uint8_t reserved208[32];
  TeleserviceNumbers Numbers;
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

#pragma pack(pop)

static_assert(sizeof(TeleserviceHead) == 60);
static_assert(offsetof(TeleserviceHead, lTimeOut) == 16);
static_assert(offsetof(TeleserviceHead, bCredits) == 20);
static_assert(offsetof(TeleserviceHead, wMaxPDUSize) == 22);
static_assert(offsetof(TeleserviceHead, ConnTyp) == 28);
static_assert(sizeof(TeleserviceDialing) == 16);
static_assert(sizeof(TeleserviceNumbers) == 528);
static_assert(offsetof(TeleserviceNumbers, CallNoCountry) == 256);
static_assert(offsetof(TeleserviceNumbers, User) == 352);
static_assert(offsetof(TeleserviceNumbers, Password) == 384);
static_assert(offsetof(TeleserviceNumbers, CallBackNo) == 416);
static_assert(offsetof(TeleserviceNumbers, UseCallBackNo) == 512);

static_assert(sizeof(S7_TS_AT_PARAS) == 2068);
static_assert(offsetof(S7_TS_AT_PARAS, PortNr) == 60);
static_assert(offsetof(S7_TS_AT_PARAS, Handshake) == 80);
static_assert(offsetof(S7_TS_AT_PARAS, Init) == 84);
static_assert(offsetof(S7_TS_AT_PARAS, DialType) == 340);
static_assert(offsetof(S7_TS_AT_PARAS, AutoAnswer) == 341);
static_assert(offsetof(S7_TS_AT_PARAS, WaitForDialTone) == 342);
static_assert(offsetof(S7_TS_AT_PARAS, Dialing) == 344);
static_assert(offsetof(S7_TS_AT_PARAS, Numbers) == 388);
static_assert(offsetof(S7_TS_AT_PARAS, Numbers) + offsetof(TeleserviceNumbers, User) == 740);
static_assert(offsetof(S7_TS_AT_PARAS, Numbers) + offsetof(TeleserviceNumbers, UseCallBackNo) == 900);
static_assert(offsetof(S7_TS_AT_PARAS, Projected) == 916);
static_assert(offsetof(S7_TS_AT_PARAS, Routing) == 1428);

static_assert(sizeof(S7_TS_TAPI_PARAS) == 1920);
static_assert(offsetof(S7_TS_TAPI_PARAS, ModemName) == 60);
static_assert(offsetof(S7_TS_TAPI_PARAS, AutoAnswer) == 188);
static_assert(offsetof(S7_TS_TAPI_PARAS, Dialing) == 192);
static_assert(offsetof(S7_TS_TAPI_PARAS, Numbers) == 240);
static_assert(offsetof(S7_TS_TAPI_PARAS, Numbers) + offsetof(TeleserviceNumbers, User) == 592);
static_assert(offsetof(S7_TS_TAPI_PARAS, Projected) == 768);
static_assert(offsetof(S7_TS_TAPI_PARAS, Routing) == 1280);

// The defaults of each block (whole block, tables reset).
void DefaultParas_S7_TS_AT(S7_TS_AT_PARAS& block);
void DefaultParas_S7_TS_TAPI(S7_TS_TAPI_PARAS& block);

// The rows of the type table (para_types.cpp), configuration program only.
extern const ParaType kS7TsAtType;
extern const ParaType kS7TsTapiType;

}  // namespace params
