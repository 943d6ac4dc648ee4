// What a settings sheet says of a logical device whose record the data
// layer cannot read: its name and, per result, the fault in words (the
// missing device number by its key), with the English texts.
#include "properties/pages/record_faults.h"

#include <gtest/gtest.h>

#include <string>

#include "page_texts.h"
#include "properties/records/data_results.h"

namespace {

TEST(RecordFaults, TheMessageNamesTheRecordAndItsFault) {
  page_texts::UseEnglishTexts();
  struct Case {
    int result;
    const char* fault;
  };
  const Case cases[] = {
      {records::kDataNoDeviceNumber,
       "It has no device number: the key TS_ADR is missing or holds no number from 0 to 255."},
      {records::kDataFileUnreadable, "Its file is missing or is no readable XML (empty, cut or damaged)."},
      {records::kDataNoDeviceId, "Its file names no interface type of this library (DeviceID missing or unknown)."},
      {records::kDataWrongDeviceId, "Its file names no interface type of this library (DeviceID missing or unknown)."},
      {records::kDataNoCpType, "Its CP_TYPE is missing or unknown."},
      {records::kDataUnknownCpTypeValue, "Its CP_TYPE is missing or unknown."},
      {records::kDataNoNdi, "A section of its file is missing (Ndi, Busparameter, LocalSettings or NetworkSettings)."},
      {records::kDataNoNetworkSettings,
       "A section of its file is missing (Ndi, Busparameter, LocalSettings or NetworkSettings)."},
      {records::kDataNoDataPath, "The data folder of the PG/PC interface is not known (Simatic_OAM_DATA)."},
      {records::kDataKeyNotOpened, "Its registry key cannot be opened, or its Type is missing."},
      {records::kDataBadSize, "Error -3 while reading its record."},
      {-99, "Error -99 while reading its record."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(props::RecordNotReadMessage("Lib %d 1", c.result),
              std::string("The settings of the logical device \"Lib %d 1\" cannot be opened.\n") + c.fault);
  }
}

}  // namespace
