// The two station files that the properties DLL keeps in its XML folder: the
// soft PLC's "Tramvexel.xml" and the station/mapping file of interface type
// 6, named by the loaded type's PROFIBUS default logical device. Used by the
// XML and registry persistence of the records.
#pragma once

#include "properties/records/set_init_data.h"

namespace records {

inline constexpr char kTramvexelFileName[] = "Tramvexel.xml";

// Member 0's IP address from the soft-PLC station file (MPI address 2);
// nothing else changes. Always 1: a missing file leaves the record as it is.
// The record holds the soft-PLC layout.
int ReadTramvexelXml(wire::SetInitData& record);
// Replaces the soft-PLC station file with one for member 0; 1, or 0 when the
// file could not be written.
int WriteTramvexelXml(const wire::SetInitData& record);

// Selected name, stations and their maps from the station/mapping file, as
// many as the record holds (512 stations, 16 maps each); a missing attribute
// leaves its field. 1, or 0 when the file name is not one plain name. The
// record holds the station/mapping layout.
int ReadStationMapXml(wire::SetInitData& record);
// Replaces the station/mapping file with the record's used stations and
// maps; 1, or 0 when the file name is not one plain name or the file could
// not be written.
int WriteStationMapXml(const wire::SetInitData& record);

}  // namespace records
