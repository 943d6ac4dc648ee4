/*
 * Turns the failing result of a record read into message text: RecordFaultTextId sorts the results
 * into a few string ids, and RecordNotReadMessage joins the device's name and the chosen fault for
 * a settings sheet to show.
 */
#include "properties/pages/record_faults.h"

#include "properties/pages/diagnosis_rules.h"
#include "properties/records/data_results.h"
#include "properties/records/page_services.h"
#include "properties/resources/resource_ids.h"

namespace props {

std::uint32_t RecordFaultTextId(int readResult) {
  switch (readResult) {
    case records::kDataNoDataPath: return IDS_RECORD_NO_DATA_FOLDER;
    case records::kDataKeyNotOpened:
    case records::kDataNoTypeValue: return IDS_RECORD_NO_KEY;
    case records::kDataFileUnreadable: return IDS_RECORD_FILE_UNREADABLE;
    case records::kDataNoDeviceId:
    case records::kDataWrongDeviceId: return IDS_RECORD_NO_DEVICE_ID;
    case records::kDataNoCpTypeValue:
    case records::kDataUnknownCpTypeValue:
    case records::kDataNoCpType:
    case records::kDataUnknownCpType: return IDS_RECORD_NO_CP_TYPE;
    case records::kDataNoNdi:
    case records::kDataNoBusparameter:
    case records::kDataNoLocalSettings:
    case records::kDataNoNetworkSettings: return IDS_RECORD_NO_SECTION;
    case records::kDataNoDeviceNumber: return IDS_RECORD_NO_DEVICE_NUMBER;
    // A result without a case of its own, 0 included, ends here, so ask only after a read has
    // failed.
    default: return IDS_RECORD_READ_ERROR;
  }
}

// The number is handed to the fault text as well, because several results share one text.
std::string RecordNotReadMessage(const std::string& logDevice, int readResult) {
  return FormatText(records::LoadResString(IDS_RECORD_NOT_READ), logDevice) + "\n" +
         FormatText(records::LoadResString(RecordFaultTextId(readResult)), std::to_string(readResult));
}

}  // namespace props
