// Result codes of the properties DLL's data layer: 0 for success, every
// failure negative. Returned by the registry and XML persistence and by the
// data exports built on them.
#pragma once

namespace records {

inline constexpr int kDataOk = 0;
// The logical device name is NULL, empty, or not one plain name (it would
// reach another key or file).
inline constexpr int kDataBadName = -1;
inline constexpr int kDataNoRecord = -2;
// The record's size does not fit: below the head, below its type's layout,
// or (writers) not the layout.
inline constexpr int kDataBadSize = -3;
inline constexpr int kDataKeyNotOpened = -4;
inline constexpr int kDataNoTypeValue = -5;
inline constexpr int kDataNoCpTypeValue = -6;
inline constexpr int kDataUnknownCpTypeValue = -7;
// A value or file could not be written: the store may hold part of the record.
inline constexpr int kDataWriteFailed = -8;
inline constexpr int kDataNoDataPath = -11;
inline constexpr int kDataFileUnreadable = -12;
inline constexpr int kDataNoDeviceId = -13;
inline constexpr int kDataWrongDeviceId = -14;
inline constexpr int kDataNoCpType = -15;
inline constexpr int kDataUnknownCpType = -16;
// The reader's section codes.
inline constexpr int kDataNoNdi = -17;
inline constexpr int kDataNoBusparameter = -18;
inline constexpr int kDataNoLocalSettings = -19;
inline constexpr int kDataNoNetworkSettings = -20;
// A library-device record (interface type 8) without a readable device
// number (its TS_ADR): it names no device, and no preset stands in for it.
inline constexpr int kDataNoDeviceNumber = -21;
// The writer's section codes, one lower than the reader's.
inline constexpr int kDataBusparameterNotCreated = -17;
inline constexpr int kDataLocalSettingsNotCreated = -18;
inline constexpr int kDataNetworkSettingsNotCreated = -19;

}  // namespace records
