// What the windows take from the program: its data (options, device table,
// text tables, OPC data, libraries), its help and the dialogs of the window
// folders beside theirs. Each window gets it by reference when it is built;
// the application object implements it, tests hand in their fixture's.
#pragma once

#include <cstdint>
#include <string>

#include "config/frame/window_openers.h"

namespace config {

class DeviceTable;
class LibraryFunctionTable;
class OpcData;
class OpcUtility;
class ProgramOptions;
class TextTables;

class ProgramData {
 public:
  virtual ~ProgramData() = default;

  // Null before the start has made them.
  virtual ProgramOptions* Options() = 0;
  virtual DeviceTable* Devices() = 0;
  virtual TextTables* Tables() = 0;
  virtual OpcData* Opc() = 0;
  virtual LibraryFunctionTable* Library() = 0;
  // The OPC utility library the OPC dialogs call.
  virtual OpcUtility* Utility() = 0;

  virtual bool IsOpcConfig() const = 0;
  virtual const std::string& GetProgramDir() const = 0;
  virtual std::int32_t GetSelectedDevice() const = 0;
  virtual std::string GetProgramVersion() = 0;

  virtual bool HasHelp() const = 0;
  virtual void ShowHelp(int page) = 0;

  // The entry and adapter dialogs that panels open.
  virtual WindowOpeners& Openers() = 0;
};

}  // namespace config
