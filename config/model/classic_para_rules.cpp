/*
 * Holds the dialog's work on data: filling the bus part of a parameter record, finding a firmware
 * file and turning byte counts into a percentage. The file search leans on the name check, which
 * in turn takes its suffix from the adapter kind. No state is shared, so results go back through
 * the record, the header array or the return value.
 */
#include "config/model/classic_para_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "adapterclients/classic_adapter_api.h"
#include "base/bus_timing.h"
#include "platform/narrow_text.h"

namespace config {
namespace {

namespace classic = adapterclients::classic;

constexpr std::int32_t kPercentFull = 100;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void StoreClassicBusSettings(classic::ZVAdapterParas& record, const ClassicBusChoice& choice) {
  // Each cast keeps the low eight bits, so the caller must pass values from 0 to 255; 256 would be
  // stored as 0.
  record.fdlAddress = static_cast<std::uint8_t>(choice.ownAddress);
  record.hsa = static_cast<std::uint8_t>(choice.hsa);
  record.busProfile = static_cast<std::uint8_t>(choice.profile);
  const std::int32_t index = bus::RateToBaudIndex(choice.bitRate, choice.profile);
  if (static_cast<std::uint32_t>(choice.profile) != bus::kProfileUserDefined) {
    bus::FillAdapterBusBlock(record.busBlock, index, record.fdlAddress, record.hsa,
                             static_cast<std::uint32_t>(choice.profile));
  } else if (record.busBlock.ttr == 0) {
    // A user profile never set up starts from the DP timing.
    bus::FillAdapterBusBlock(record.busBlock, index, record.fdlAddress, record.hsa,
                             bus::kProfileDp);
  } else {
    // The user's timing stays; the adapter takes its own and highest
    // address from the block, so the chosen ones go there too.
    record.busBlock.ownAddress = record.fdlAddress;
    record.busBlock.hsa = record.hsa;
  }
  // This comes after the block is filled, so that the autodetect byte is the one that remains.
  // Without autodetect a standard profile keeps the baud byte of the fill, while a user profile
  // gets the index here, because the branch that keeps its timing does not touch that byte.
  if (choice.autodetect)
    record.busBlock.baudIndex = kAutodetectBaudByte;
  else if (static_cast<std::uint32_t>(choice.profile) == bus::kProfileUserDefined)
    record.busBlock.baudIndex = static_cast<std::uint8_t>(index);
}

const char* ClassicFirmwareSuffix(ClassicKind kind) {
  switch (kind) {
    case ClassicKind::FirstGeneration: return ".E11";
    case ClassicKind::Variant50: return ".E50";
    case ClassicKind::Other: break;
  }
  return "";
}

bool IsClassicFirmwareName(const std::string& fileName, ClassicKind kind) {
  const std::string suffix = Lower(ClassicFirmwareSuffix(kind));
  // An empty suffix would match every name, so it is refused first. The name must also be longer
  // than the suffix: ".E11" alone is no firmware file.
  if (suffix.empty() || fileName.size() <= suffix.size()) return false;
  return Lower(fileName.substr(fileName.size() - suffix.size())) == suffix;
}

std::string FindClassicFirmwareFile(const std::string& folder, ClassicKind kind,
                                    std::uint8_t (&header)[32]) {
  namespace fs = std::filesystem;
  std::memset(header, 0, sizeof header);
  std::error_code ec;
  std::vector<fs::path> candidates;
  // The overloads with an error code turn a missing or unreadable folder into an empty candidate
  // list instead of an exception.
  for (fs::directory_iterator it(platform::PathFromNarrow(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && IsClassicFirmwareName(platform::NarrowPath(it->path().filename()), kind))
      candidates.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice the same on each run.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& path : candidates) {
    // The adapter client opens the file by its narrow name.
    const std::string name = platform::NarrowPath(path);
    if (!name.empty() && adapterclients::ClassicAdapter_ReadFileHeader(name.c_str(), header)) return name;
  }
  // Clears whatever a failed read left, so an empty result comes with a zeroed header.
  std::memset(header, 0, sizeof header);
  return std::string();
}

std::int32_t ClassicProgressPercent(std::int32_t done, std::int32_t total) {
  if (total <= 0) return -1;
  // Calculated in double because 100 * done leaves the int32 range from about 21.5 million on. 1
  // of 8 is 12.5 and rounds to 13; a done above the total gives 100, a negative one 0.
  const double percent = std::round(static_cast<double>(kPercentFull) * done / total);
  return static_cast<std::int32_t>(std::clamp(percent, 0.0, static_cast<double>(kPercentFull)));
}

}  // namespace config
