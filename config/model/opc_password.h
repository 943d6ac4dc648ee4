// A password the user typed for the OPC server's web server or tunnel,
// encoded by the OPC utility library into its settings field; the web and
// tunnel dialogs call it. The clear text lives only in buffers that are
// wiped afterwards, and is never stored, logged or shown.
#pragma once

#include <string>

#include "config/model/opc_records.h"

namespace config {

class OpcUtility;

enum class OpcPasswordKind { Web, Tunnel };

// Encodes the typed text (code page) into the field. On success the field
// holds the encoded form; on failure it keeps its previous value, whatever
// the encoder left in its buffer. The typed text is wiped in every case.
// True on success.
bool EncodeOpcPassword(OpcUtility& utility, OpcPasswordKind kind, std::string& typed,
                       char (&field)[kOpcPathSize]);

// Overwrites the text's characters before it is emptied.
void WipeText(std::string& text);

}  // namespace config
