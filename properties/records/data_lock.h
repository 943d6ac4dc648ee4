// The one lock of the properties DLL's data layer: its process-wide state
// (page services, registration strings, loaded type, display language) is
// reached by the communication DLL's SCP_open on any thread and by the pages
// on theirs. Taken by the data exports, the registration and the bookkeeping;
// a leaf lock: nothing called under it takes another lock of ours.
#pragma once

#include <mutex>

namespace records {

// Re-entrant, since the exports call one another (a read resolves a log name).
std::unique_lock<std::recursive_mutex> LockDataLayer();

}  // namespace records
