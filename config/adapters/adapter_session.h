// One use of an adapter client by the adapter dialogs that search, read and
// write adapters: opened on construction, closed on destruction when it was
// opened, so that no early return leaves a client open.
#pragma once

namespace config {

enum class AdapterClientKind { Pro, Classic };

class AdapterSession {
 public:
  explicit AdapterSession(AdapterClientKind kind);
  ~AdapterSession();
  AdapterSession(const AdapterSession&) = delete;
  AdapterSession& operator=(const AdapterSession&) = delete;
  bool IsOpen() const { return m_Open; }

 private:
  AdapterClientKind m_Kind;
  bool m_Open = false;
};

}  // namespace config
