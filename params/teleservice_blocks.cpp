/*
 * Ties the two teleservice parameter blocks to the store's generic section code. Key tables give
 * every file key a byte offset, two routines build default blocks, and two type rows bundle hooks,
 * section name and block lengths. Head, dialling and number keys are written once, relative to
 * their own struct, and then shifted to where each block holds that struct; only the line keys are
 * separate per block. The read and write hooks of both rows are built on LayoutOf, which picks key
 * table and list offset by the row's code.
 */
#include "params/teleservice_blocks.h"

#include <array>
#include <cstring>

#include "params/bus_head.h"
#include "params/section_keys.h"

namespace params {

namespace {

// Fills the Options words of a default block. No key reaches them, as the head keys start at
// offset 16, just behind these words and the reserved bytes.
constexpr std::uint32_t kOptionDefault = 1;
constexpr std::int32_t kTsTimeOut = 30000;
constexpr std::int32_t kTsConnTyp = 1;
constexpr std::int32_t kAtMaxBaud = 115200;
constexpr std::int32_t kAtDataBits = 8;
// Kept as a character code (78 in ASCII) in a 32-bit field, so its key is a number key and not a
// kChar key.
constexpr std::int32_t kAtParity = 'N';
constexpr std::int32_t kAtStopBits = 1;
constexpr std::int32_t kAtHandshake = 1;
constexpr std::int32_t kDialRetries = 2;
constexpr std::int32_t kRetryDelay = 10;
constexpr std::int32_t kMinDialUpTimeOut = 120;

// The characters each one-character key takes.
constexpr const char* kDialTypes = "TP";
// These are characters, not values: '0' is stored as 48 and so differs from the 0 byte that a
// default block holds.
constexpr const char* kAutoAnswerDigits = "0123456789";
constexpr const char* kDialToneWaits = "34";

// From lTimeOut on, the head's keys are the bus head's, 16 bytes further on.
constexpr std::size_t kHeadShift = offsetof(TeleserviceHead, lTimeOut);
// ConnTyp, for example, lies at 12 in the bus head and at 12 + 16 = 28 here. If a field moves in
// one head alone, the build stops instead of the shared keys hitting wrong bytes.
static_assert(offsetof(BusHead, lTimeOut) + kHeadShift == offsetof(TeleserviceHead, lTimeOut));
static_assert(offsetof(BusHead, bCredits) + kHeadShift == offsetof(TeleserviceHead, bCredits));
static_assert(offsetof(BusHead, wMaxPDUSize) + kHeadShift == offsetof(TeleserviceHead, wMaxPDUSize));
static_assert(offsetof(BusHead, ConnTyp) + kHeadShift == offsetof(TeleserviceHead, ConnTyp));
// Head is the first member of both blocks, so these offsets also count from the block's start and
// need no second shift.
constexpr auto kHeadKeys = ShiftKeys(kHeadStartKeys, kHeadShift);

// Offsets count from the start of TeleserviceDialing, so the table fits a block only after
// ShiftKeys. RetryDelay, 4 here, becomes 344 + 4 = 348 in the AT block and 192 + 4 = 196 in the
// TAPI block.
constexpr std::array<SectionKey, 4> kDialingKeys = {{
    {"DialRetries", KeyKind::kI32, offsetof(TeleserviceDialing, DialRetries)},
    {"RetryDelay", KeyKind::kI32, offsetof(TeleserviceDialing, RetryDelay)},
    {"MinDialUpTimeOut", KeyKind::kI32, offsetof(TeleserviceDialing, MinDialUpTimeOut)},
    {"Flags", KeyKind::kI32, offsetof(TeleserviceDialing, Flags)},
}};

// Relative to TeleserviceNumbers in the same way: User, 352 here, becomes 740 in the AT block and
// 592 in the TAPI block.
constexpr std::array<SectionKey, 13> kNumbersKeys = {{
    {"OwnNoCountry", KeyKind::kText, offsetof(TeleserviceNumbers, OwnNoCountry), kTsNumberSize},
    {"OwnNoCity", KeyKind::kText, offsetof(TeleserviceNumbers, OwnNoCity), kTsNumberSize},
    {"OwnNoLocal", KeyKind::kText, offsetof(TeleserviceNumbers, OwnNoLocal), kTsNumberSize},
    {"PreNoCountry", KeyKind::kText, offsetof(TeleserviceNumbers, PreNoCountry), kTsNumberSize},
    {"PreNoCity", KeyKind::kText, offsetof(TeleserviceNumbers, PreNoCity), kTsNumberSize},
    {"PreNoLocal", KeyKind::kText, offsetof(TeleserviceNumbers, PreNoLocal), kTsNumberSize},
    {"CallNoCountry", KeyKind::kText, offsetof(TeleserviceNumbers, CallNoCountry), kTsNumberSize},
    {"CallNoCity", KeyKind::kText, offsetof(TeleserviceNumbers, CallNoCity), kTsNumberSize},
    {"CallNoLocal", KeyKind::kText, offsetof(TeleserviceNumbers, CallNoLocal), kTsNumberSize},
    {"User", KeyKind::kText, offsetof(TeleserviceNumbers, User), kTsNumberSize},
    {"Password", KeyKind::kText, offsetof(TeleserviceNumbers, Password), kTsNumberSize},
    {"CallBackNo", KeyKind::kText, offsetof(TeleserviceNumbers, CallBackNo), kTsNumberSize},
    {"UseCallBackNo", KeyKind::kI32, offsetof(TeleserviceNumbers, UseCallBackNo)},
}};

// Steps through the Init array by slot: i = 2, the key Init3, gives 84 + 2 * 64 = 212. i must stay
// below kTsInitCount, since 4 would give 340, the offset of DialType.
constexpr SectionKey InitKey(const char* name, std::size_t i) {
  return {name, KeyKind::kText, offsetof(S7_TS_AT_PARAS, Init) + i * kTsInitSize, kTsInitSize};
}

constexpr std::array<SectionKey, 13> kAtLineKeys = {{
    {"PortNr", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, PortNr)},
    {"MaxBaud", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, MaxBaud)},
    {"DataBits", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, DataBits)},
    {"Parity", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, Parity)},
    {"StopBits", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, StopBits)},
    {"Handshake", KeyKind::kI32, offsetof(S7_TS_AT_PARAS, Handshake)},
    InitKey("Init1", 0),
    InitKey("Init2", 1),
    InitKey("Init3", 2),
    InitKey("Init4", 3),
    {"DialType", KeyKind::kChar, offsetof(S7_TS_AT_PARAS, DialType), 1, kDialTypes},
    {"AutoAnswer", KeyKind::kChar, offsetof(S7_TS_AT_PARAS, AutoAnswer), 1, kAutoAnswerDigits},
    {"WaitForDialTone", KeyKind::kChar, offsetof(S7_TS_AT_PARAS, WaitForDialTone), 1, kDialToneWaits},
}};

// AutoAnswer has the same key name and digits as in the AT table but lies at 188 instead of 341,
// so the entry cannot be shared.
constexpr std::array<SectionKey, 2> kTapiLineKeys = {{
    {"AutoAnswer", KeyKind::kChar, offsetof(S7_TS_TAPI_PARAS, AutoAnswer), 1, kAutoAnswerDigits},
    {"ModemName", KeyKind::kText, offsetof(S7_TS_TAPI_PARAS, ModemName), kTsModemNameSize},
}};

constexpr auto kAtKeys =
    JoinKeys(kHeadKeys, kAtLineKeys, ShiftKeys(kDialingKeys, offsetof(S7_TS_AT_PARAS, Dialing)),
             ShiftKeys(kNumbersKeys, offsetof(S7_TS_AT_PARAS, Numbers)));
constexpr auto kTapiKeys =
    JoinKeys(kHeadKeys, kTapiLineKeys, ShiftKeys(kDialingKeys, offsetof(S7_TS_TAPI_PARAS, Dialing)),
             ShiftKeys(kNumbersKeys, offsetof(S7_TS_TAPI_PARAS, Numbers)));

// The keys, then the Projected and Routing lists; no bus flags.
SectionLayout LayoutOf(const ParaType& type) {
  SectionLayout layout = PlainLayout(type);
  layout.hasLists = true;
  // Any other code gets the AT layout, so a further row using LayoutOf needs a branch of its own.
  // Keys and tablesOffset must come from the same struct, as the lists start at 768 in one block
  // and at 916 in the other.
  if (type.code == kS7TsTapi) {
    layout.keys = kTapiKeys;
    layout.tablesOffset = offsetof(S7_TS_TAPI_PARAS, Projected);
  } else {
    layout.keys = kAtKeys;
    layout.tablesOffset = offsetof(S7_TS_AT_PARAS, Projected);
  }
  return layout;
}

// Sets only the fields that do not default to zero, so the block must have been cleared before.
void HeadDefaults(TeleserviceHead& head) {
  for (std::uint32_t& word : head.Options) word = kOptionDefault;
  head.lTimeOut = kTsTimeOut;
  head.ConnTyp = kTsConnTyp;
}

void DialingDefaults(TeleserviceDialing& dialing) {
  dialing.DialRetries = kDialRetries;
  dialing.RetryDelay = kRetryDelay;
  dialing.MinDialUpTimeOut = kMinDialUpTimeOut;
}

// The three lengths are the whole block, the block up to Routing and the block up to Projected:
// 2068, 1428 and 916 bytes here, 1920, 1280 and 768 for TAPI. They depend on the two lists staying
// last, in this order.
constexpr std::int32_t kAtSize = sizeof(S7_TS_AT_PARAS);
constexpr std::int32_t kAtWithProjected = offsetof(S7_TS_AT_PARAS, Routing);
constexpr std::int32_t kAtBase = offsetof(S7_TS_AT_PARAS, Projected);
constexpr std::int32_t kTapiSize = sizeof(S7_TS_TAPI_PARAS);
constexpr std::int32_t kTapiWithProjected = offsetof(S7_TS_TAPI_PARAS, Routing);
constexpr std::int32_t kTapiBase = offsetof(S7_TS_TAPI_PARAS, Projected);

}  // namespace

void DefaultParas_S7_TS_AT(S7_TS_AT_PARAS& block) {
  // Has to come first, since it would wipe the defaults set below. Fields not named afterwards
  // keep 0, such as PortNr, which then means COM1.
  std::memset(&block, 0, sizeof block);
  HeadDefaults(block.Head);
  block.MaxBaud = kAtMaxBaud;
  block.DataBits = kAtDataBits;
  block.Parity = kAtParity;
  block.StopBits = kAtStopBits;
  block.Handshake = kAtHandshake;
  DialingDefaults(block.Dialing);
  ProjConn_InitList(block.Projected);
  Route_InitList(block.Routing);
}

void DefaultParas_S7_TS_TAPI(S7_TS_TAPI_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  HeadDefaults(block.Head);
  DialingDefaults(block.Dialing);
  ProjConn_InitList(block.Projected);
  Route_InitList(block.Routing);
}

// constinit makes the compiler refuse a row that would need start-up code, so static initialisers
// elsewhere can read it without depending on order.
constinit const ParaType kS7TsAtType = {
    .code = kS7TsAt,
    .section = "S7_TS_AT",
    .blockSize = kAtSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kAtSize, kAtWithProjected, kAtBase},
    .defaults = BlockDefaultsHook<S7_TS_AT_PARAS, DefaultParas_S7_TS_AT>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

constinit const ParaType kS7TsTapiType = {
    .code = kS7TsTapi,
    .section = "S7_TS_TAPI",
    .blockSize = kTapiSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kTapiSize, kTapiWithProjected, kTapiBase},
    .defaults = BlockDefaultsHook<S7_TS_TAPI_PARAS, DefaultParas_S7_TS_TAPI>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

}  // namespace params
