// A window registered with SetSinecHWnd receives the SCP message (1524) for
// every answer of its handle; a window of 0 stops it. Windows builds only:
// the message goes to a real window of this thread.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "tests/comm/scp/scp_dll_fixture.h"

namespace {

using namespace scpdll;

TEST_F(ScpDllTest, WindowOfSetSinecHWndGetsAMessagePerAnswer) {
  const testkit::LoopbackPlc plc = StartPlcOnIsoPort();
  ASSERT_NE(plc.plc, nullptr) << "port 102 on a loopback address";
  CreateSoftPlc("WindowPLC", plc.address.c_str());
  const std::int32_t h = scp_->Open("WindowPLC");
  ASSERT_NE(h, -1) << scp_->Errno();

  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  ASSERT_EQ(scp_->SetHWnd(h, inbox.Window()), 0);
  EXPECT_EQ(scp_->Errno(), 0);

  eng::Session s(*scp_, h, kTimeout);
  ASSERT_TRUE(s.OpenConnection().ok);
  const auto connected = s.Connect(2, 0, 2);
  ASSERT_TRUE(connected.ok);
  platform::PostedMessage m;
  bool got = false;
  while (inbox.Receive(m, 5000)) {
    if (m.window == inbox.Window() && m.message == 1524) {
      got = true;
      break;
    }
  }
  EXPECT_TRUE(got);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, 0);

  // Window 0 stops the messages (those already posted are taken first).
  while (inbox.Receive(m, 100)) {
  }
  ASSERT_EQ(scp_->SetHWndMsg(h, nullptr, 1524), 0);
  ASSERT_TRUE(s.CloseConnection().ok);
  EXPECT_FALSE(inbox.Receive(m, 200));
  EXPECT_EQ(scp_->Close(h), 0);
}

}  // namespace
