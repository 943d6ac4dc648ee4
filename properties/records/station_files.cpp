/*
 * Moves two small XML files in and out of a fixed-size record: one holds a single station address,
 * the other a list of stations with their maps. The readers load the file and overwrite just those
 * fields whose attribute is present, so a record filled beforehand keeps its other values. The
 * writers start from the empty stations text, build a whole new document from the record and save
 * it under the same path the reader uses. Reading goes by the position of the elements, not by
 * their numbered names.
 */
#include "properties/records/station_files.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "properties/records/page_services.h"
#include "properties/records/store_names.h"
#include "properties/records/text_values.h"
#include "properties/records/xml_file.h"

namespace records {

namespace {

// Both station files start from this text.
constexpr char kStationsText[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone='no' ?>\n<Stations>\n</Stations>";

// The name and number together must fit 31 characters, or snprintf cuts the text short. "Station"
// with 0 gives "Station0".
std::string Numbered(const char* name, std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", name, static_cast<int>(n));
  return text;
}

std::string Text(const char* field) {
  return std::string(field, TextLength(field, wire::kTextChars));
}

// The fields are packed, so the value comes back rather than through a
// reference; the caller keeps its field when the attribute is missing.
bool ReadDecimal(const TiXmlElement& e, const char* attribute, std::int32_t& value) {
  // TinyXML returns null only for a missing attribute; one that is present but empty counts as
  // found and is converted.
  const char* text = e.Attribute(attribute);
  if (text == nullptr) return false;
  value = LeadingDecimal(text);
  return true;
}

void ReadText(const TiXmlElement& e, const char* attribute, char* field) {
  if (const char* text = e.Attribute(attribute)) CopyText(field, wire::kTextChars, text);
}

// Values of 2^31 and above go out negative: a net mask of 0xFFFFFF00 is written as "-256", and the
// reader's cast back to unsigned restores 0xFFFFFF00.
void SetDecimal(TiXmlElement& e, const char* attribute, std::uint32_t value) {
  e.SetAttribute(attribute, FormatDecimal(static_cast<std::int32_t>(value)).c_str());
}

bool StationMapPath(std::string& path) {
  return XmlFolderFilePath(GetPageServices().stationMapLogDevice, path);
}

}  // namespace

int ReadTramvexelXml(wire::SetInitData& record) {
  TiXmlDocument doc;
  // Anything but Ok, not just a missing file, ends here with 1 and the record unchanged. The code
  // below uses the root unchecked and so relies on Ok meaning that there is one.
  if (LoadXmlFile(GetPageServices().xmlFolder + kTramvexelFileName, doc) != XmlLoad::Ok) return 1;
  const TiXmlElement* station = doc.RootElement()->FirstChildElement();
  // The first child element is taken whatever its name is; later ones are ignored.
  const char* address = station != nullptr ? station->Attribute("DestAdr") : nullptr;
  if (address != nullptr) {
    // The MPI address is set only together with an IP address, so member 0 never gets one without
    // the other here.
    wire::BusMemberEntry& m = record.softPlc.members[0];
    CopyText(m.ipAddress, wire::kTextChars, address);
    m.mpiAddress = kDefaultMemberMpiAddress;
  }
  return 1;
}

int WriteTramvexelXml(const wire::SetInitData& record) {
  TiXmlDocument doc;
  doc.Parse(kStationsText);
  TiXmlElement* root = doc.RootElement();
  if (root == nullptr) return 0;
  TiXmlElement station(Numbered("Station", 0).c_str());
  station.SetAttribute("DestAdr", Text(record.softPlc.members[0].ipAddress).c_str());
  // TinyXML inserts a copy of the element, so its attributes must be set before this call; changes
  // to the local one afterwards would not reach the document.
  if (root->InsertEndChild(station) == nullptr) return 0;
  return SaveXmlFile(doc, GetPageServices().xmlFolder + kTramvexelFileName) ? 1 : 0;
}

int ReadStationMapXml(wire::SetInitData& record) {
  std::string path;
  // The path is checked before the record is touched, so a result of 0 means that nothing was read
  // into it.
  if (!StationMapPath(path)) return 0;
  TiXmlDocument doc;
  if (LoadXmlFile(path, doc) != XmlLoad::Ok) return 1;
  const TiXmlElement* root = doc.RootElement();
  wire::StationMapLayout& m = record.stationMap;
  ReadText(*root, "Selected", m.Selected);
  // The record has room for so many stations and maps; further elements
  // are left in the file.
  std::size_t i = 0;
  // The position decides the slot: the third child element fills stations[2]. Slots beyond the
  // last element keep what they held before the call.
  for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr && i < wire::kStationSlots;
       e = e->NextSiblingElement(), ++i) {
    wire::StationMapEntry& station = m.stations[i];
    std::int32_t v = 0;
    ReadText(*e, "Name", station.Name);
    if (ReadDecimal(*e, "Type", v)) station.Type = static_cast<std::uint32_t>(v);
    // The first child is taken as the map list without looking at its name.
    const TiXmlElement* maps = e->FirstChildElement();
    // The loop step still runs after continue, so a station without a list uses up its slot and
    // the next one does not overwrite it.
    if (maps == nullptr) continue;
    std::size_t j = 0;
    for (const TiXmlElement* me = maps->FirstChildElement(); me != nullptr && j < wire::kMapSlots;
         me = me->NextSiblingElement(), ++j) {
      wire::MapEntry& map = station.maps[j];
      if (ReadDecimal(*me, "SourceAdr", v)) map.SourceAdr = static_cast<std::uint32_t>(v);
      ReadText(*me, "DestAdr", map.DestAdr);
      if (ReadDecimal(*me, "DestPort", v)) map.DestPort = static_cast<std::uint16_t>(v);
      if (ReadDecimal(*me, "NetMask", v)) map.NetMask = static_cast<std::uint32_t>(v);
      if (ReadDecimal(*me, "DestNet", v)) map.DestNet = static_cast<std::uint32_t>(v);
    }
  }
  return 1;
}

int WriteStationMapXml(const wire::SetInitData& record) {
  std::string path;
  if (!StationMapPath(path)) return 0;
  TiXmlDocument doc;
  doc.Parse(kStationsText);
  TiXmlElement* root = doc.RootElement();
  if (root == nullptr) return 0;
  const wire::StationMapLayout& m = record.stationMap;
  root->SetAttribute("Selected", Text(m.Selected).c_str());
  // Counts the stations written, not the slots. If slot 0 is empty and slot 1 is used, slot 1 goes
  // out as "Station0" and comes back in slot 0.
  std::size_t written = 0;
  for (const wire::StationMapEntry& station : m.stations) {
    // An empty name marks an unused slot.
    if (station.Name[0] == '\0') continue;
    TiXmlElement e(Numbered("Station", written++).c_str());
    e.SetAttribute("Name", Text(station.Name).c_str());
    SetDecimal(e, "Type", station.Type);
    TiXmlElement list("MapList");
    std::size_t maps = 0;
    for (const wire::MapEntry& map : station.maps) {
      // A source address of 0 marks an unused map; the maps behind it move up, as the stations do.
      if (map.SourceAdr == 0) continue;
      TiXmlElement me(Numbered("Map", maps++).c_str());
      SetDecimal(me, "SourceAdr", map.SourceAdr);
      me.SetAttribute("DestAdr", Text(map.DestAdr).c_str());
      SetDecimal(me, "DestPort", map.DestPort);
      SetDecimal(me, "NetMask", map.NetMask);
      SetDecimal(me, "DestNet", map.DestNet);
      list.InsertEndChild(me);
    }
    // The list goes in even when it has no maps. Since insertion copies, the maps must be in the
    // list before it joins the station, and the list in the station before that joins the root.
    e.InsertEndChild(list);
    root->InsertEndChild(e);
  }
  return SaveXmlFile(doc, path) ? 1 : 0;
}

}  // namespace records
