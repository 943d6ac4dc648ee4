// Paths of this build that a test program needs (folders of stand-ins, the
// program under test, fixture folders). Each program defines those it uses
// in a generated source of its own (zuv_test_paths in cmake/ZuvTesting.cmake),
// so that its other sources carry no path of the clone and the compiler
// cache serves them to every clone alike.
#pragma once

namespace testpaths {

extern const char* const kConfigSourceDir;  // the configuration program's sources
extern const char* const kProbeExe;          // the configuration program's probe build
extern const char* const kBinDir;            // the build's program folder
extern const char* const kTarlin40Dir;       // the OPC library stand-in
extern const char* const kTarlin40SymDir;    // the OPC library stand-in with a symbolic server
extern const char* const kGantreUtilDir;     // the OPC utility library stand-in
extern const char* const kSoClient;          // the OPC demo client stand-in
extern const char* const kSetupFixtures;     // the setup helper's fixture files
extern const char* const kNativeSerialAdapter;  // the serial adapter simulator, built for this machine

}  // namespace testpaths
