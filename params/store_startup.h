// Start-up and clean-up of the parameter store, run once per process: by the
// communication DLL's library start-up and unload, and by the configuration
// program at its start and exit, while no other thread uses the store.
#pragma once

// Creates the device table (device and table locks), the store's device
// slots and the XML lock; in the communication DLL's build starts the trace
// facility; makes the module folder the parameter path when it holds any
// "Tarlin40CfgDev????.xml". modulePath names the module the store runs in
// (null: the module this code is linked into). False when memory runs out.
bool Paras_LibraryInit(const char* modulePath = nullptr);

// Frees every block and document and, unless a device still has an open
// stack, the device table; ends the trace facility last. Open stacks are not
// deleted here: that stops their threads, which must not happen under the
// loader lock nor at process exit. A stack still open leaves the device
// table (and the locks its layers use) in place.
void Paras_Cleanup();
