// One use of the PRO adapter client: opened (ProAdapter_Init) for the
// lifetime of the object and closed (ProAdapter_Exit) at its end, so that
// every path out of an adapter operation closes it. The PRO adapter dialogs
// hold one around each adapter call.
#pragma once

namespace config {

class ProClientUse {
 public:
  ProClientUse();
  ~ProClientUse();
  ProClientUse(const ProClientUse&) = delete;
  ProClientUse& operator=(const ProClientUse&) = delete;

  // False when the client could not be opened: no call may be made.
  bool IsOpen() const { return m_Open; }

 private:
  bool m_Open = false;
};

}  // namespace config
