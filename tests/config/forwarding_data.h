// The program's data and dialog openers handed on to the program's own, for
// tests that give a window they build its own help or dialog.
#pragma once

#include <string>

#include "config/frame/program_data.h"
#include "config/frame/window_openers.h"

namespace configtest {

// Derive from this and override just the calls that a test wants to watch or replace; the others
// reach the wrapped program unchanged. The class holds no data besides the reference, so a window
// given this object works on the program's own options, devices and tables.
class ForwardingData : public config::ProgramData {
 public:
  // Keeps a reference, not a copy, so the program must outlive this object.
  explicit ForwardingData(config::ProgramData& program) : program_(program) {}
  config::ProgramOptions* Options() override { return program_.Options(); }
  config::DeviceTable* Devices() override { return program_.Devices(); }
  config::TextTables* Tables() override { return program_.Tables(); }
  config::OpcData* Opc() override { return program_.Opc(); }
  config::LibraryFunctionTable* Library() override { return program_.Library(); }
  config::OpcUtility* Utility() override { return program_.Utility(); }
  bool IsOpcConfig() const override { return program_.IsOpcConfig(); }
  // Passes on the program's own reference; a string built here would be gone by the time the
  // caller reads it.
  const std::string& GetProgramDir() const override { return program_.GetProgramDir(); }
  std::int32_t GetSelectedDevice() const override { return program_.GetSelectedDevice(); }
  std::string GetProgramVersion() override { return program_.GetProgramVersion(); }
  // HasHelp and ShowHelp are forwarded separately: a test that overrides ShowHelp to record the
  // page still gets the program's answer from HasHelp, and may have to override both.
  bool HasHelp() const override { return program_.HasHelp(); }
  void ShowHelp(int page) override { program_.ShowHelp(page); }
  // Hands out the program's openers, not a ForwardingOpeners. A test with its own dialogs
  // overrides this as well and must keep the returned object alive, as the result is a reference.
  config::WindowOpeners& Openers() override { return program_.Openers(); }

 protected:
  config::ProgramData& program_;
};

// The same pattern for the dialogs. Pointers and references pass through untouched, so whatever
// the wrapped opener writes goes straight into the caller's object.
class ForwardingOpeners : public config::WindowOpeners {
 public:
  explicit ForwardingOpeners(config::WindowOpeners& program) : program_(program) {}
  bool EditS7ConnIeEntry(wxWindow* parent, params::S7ConnIeEntry* entry, int row) override {
    return program_.EditS7ConnIeEntry(parent, entry, row);
  }
  bool EditS7TcpipEntry(wxWindow* parent, params::S7TcpipConnEntry* entry, int row, bool showType,
                        bool showPort) override {
    return program_.EditS7TcpipEntry(parent, entry, row, showType, showPort);
  }
  bool EditPccpTcpipPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row,
                        bool showType) override {
    return program_.EditPccpTcpipPlc(parent, entry, row, showType);
  }
  bool EditPccpIsoPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row) override {
    return program_.EditPccpIsoPlc(parent, entry, row);
  }
  bool EditS7TcpipTiaEntry(wxWindow* parent, params::S7TcpipTiaConnEntry* entry, int row,
                           bool showPort) override {
    return program_.EditS7TcpipTiaEntry(parent, entry, row, showPort);
  }
  bool EditRedConnEntry(wxWindow* parent, params::RedConnEntry* entry, int row) override {
    return program_.EditRedConnEntry(parent, entry, row);
  }
  bool EditRfc1006Entry(wxWindow* parent, params::Rfc1006ConnEntry* entry, int row, bool showPort,
                        bool passive) override {
    return program_.EditRfc1006Entry(parent, entry, row, showPort, passive);
  }
  bool EditS5TcpipEntry(wxWindow* parent, params::S5TcpipConnEntry* entry, int row) override {
    return program_.EditS5TcpipEntry(parent, entry, row);
  }
  // Returns an int, unlike the bool editors above. Narrowing it to bool on the way would turn a
  // result of 2 into 1.
  int EditProjectedConnRow(wxWindow* parent, params::ProjectedConnEntry* entry,
                           config::ConnEntryEdit& edit) override {
    return program_.EditProjectedConnRow(parent, entry, edit);
  }
  int EditRouteEntryRow(wxWindow* parent, params::RouteEntry* entry,
                        config::ConnEntryEdit& edit) override {
    return program_.EditRouteEntryRow(parent, entry, edit);
  }
  bool SearchProAdapter(wxWindow* parent, wxString* address) override {
    return program_.SearchProAdapter(parent, address);
  }
  bool EditProAdapter(wxWindow* parent, std::uint32_t ipAddress, std::uint16_t port,
                      adapterclients::pro::ProAdapterRecord* record) override {
    return program_.EditProAdapter(parent, ipAddress, port, record);
  }
  bool SearchClassicAdapter(wxWindow* parent, bool variant50, wxString* address) override {
    return program_.SearchClassicAdapter(parent, variant50, address);
  }
  bool EditClassicAdapter(wxWindow* parent, std::uint32_t address, std::uint16_t port,
                          bool variant50, adapterclients::classic::ZVAdapterParas* paras) override {
    return program_.EditClassicAdapter(parent, address, port, variant50, paras);
  }

 private:
  // Private, unlike in ForwardingData: an override in a derived class reaches the program's dialog
  // by calling the ForwardingOpeners version of the same method.
  config::WindowOpeners& program_;
};

}  // namespace configtest
