// The communication DLL loaded and unloaded again and again, as an
// engineering program may do, with a device opened and closed each time:
// every load gives back the start of the socket library and the reference to
// it that its devices took. A program of its own, since the count is read by
// cleaning the socket library up until it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/socket_api.h"
#include "tests/comm/scp/scp_dll_fixture.h"

namespace {

namespace ps = platform::sock;

constexpr int kCycles = 5;
// Far above any count a leak of kCycles could leave.
constexpr int kCountBound = 100;

TEST(ScpDllUnload, EveryLoadGivesTheSocketLibraryBack) {
  if (platform::PathSeparator() != '\\')
    GTEST_SKIP() << "natively the library stays loaded and the socket calls are our own";
  const std::filesystem::path root = scpdll::PrepareFolders();
  ASSERT_TRUE(pgpc::EnsureDataFolderVariable());
  pgpc::LogDevice d;
  d.name = "Unload";
  d.type = 4;
  d.cpType = "H1";
  std::string error;
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
  {
    scpdll::DataExports data;
    ASSERT_TRUE(data.Ok());
    ASSERT_TRUE(data.SetSoftPlcMember(d.name, scpdll::kSoftPlcAddress, 0, 2));
  }

  // A reference of our own keeps the socket library in place through the
  // loop (wine's does not work again once unloaded in a process); the count
  // of references below includes it.
  const platform::LibHandle winsock = ps::OpenLibrary(ps::Library::Winsock);
  ASSERT_NE(winsock, nullptr);
  const auto cleanup = reinterpret_cast<ps::FnWSACleanup>(ps::FindEntry(winsock, "WSACleanup"));
  ASSERT_NE(cleanup, nullptr);

  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE(i);
    eng::ScpLibrary scp;
    ASSERT_TRUE(scp.Load(scpdll::Library("L4"), &error)) << error;
    const std::int32_t h = scp.Open(d.name);
    ASSERT_NE(h, -1) << scp.Errno();
    EXPECT_EQ(scp.Close(h), 0);
    scp.Unload();
  }

  // Each start left behind takes one more clean-up, each reference one more
  // release.
  int startsLeft = 0;
  while (startsLeft < kCountBound && cleanup() == 0) ++startsLeft;
  int references = 0;
  while (references < kCountBound && platform::FreeLibraryHandle(winsock)) ++references;
  EXPECT_EQ(startsLeft, 0);
  EXPECT_EQ(references, 1);

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
