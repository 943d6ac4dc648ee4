// Message pipes: a shutdown ends a read that is about to start as surely as
// one already waiting, so that a reader waiting for ever is never stranded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>

#include "platform/event.h"
#include "platform/known_folders.h"
#include "platform/message_pipe.h"

namespace {

constexpr std::uint32_t kIoMs = 5000;
// Rounds of shutdown against a read being started: the race is narrow, so
// it is run many times.
constexpr int kRounds = 200;

// Apart from other test programs running at the same time.
std::string Unique() {
  static const std::string u =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return u;
}

class MessagePipeTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("msgpipe-" + Unique());
    std::filesystem::create_directories(root_);
    platform::SetKnownFolderRoot(root_.string());
    name_ = "zuv-pipe-test-" + Unique();
  }
  void TearDown() override {
    platform::SetKnownFolderRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
  std::string name_;
};

TEST_F(MessagePipeTest, ShutdownEndsAReadAboutToStart) {
  platform::PipeHandle listener = platform::CreatePipeServer(name_);
  ASSERT_NE(listener, nullptr);
  for (int round = 0; round < kRounds; ++round) {
    platform::PipeOpen how = platform::PipeOpen::kFailed;
    platform::PipeHandle client = platform::OpenPipeClient(name_, &how);
    ASSERT_NE(client, nullptr) << round;
    platform::PipeHandle served = platform::AcceptPipeClient(listener, kIoMs);
    ASSERT_NE(served, nullptr) << round;
    auto read = std::async(std::launch::async, [served] {
      std::uint8_t b[16];
      return platform::PipeRead(served, b, sizeof b, platform::kWaitForever);
    });
    platform::ShutdownPipe(served);
    const bool ended =
        read.wait_for(std::chrono::milliseconds(kIoMs)) == std::future_status::ready;
    // A stranded read is freed by the client's end before the check fails.
    platform::ClosePipe(client);
    EXPECT_EQ(read.get(), 0);
    platform::ClosePipe(served);
    ASSERT_TRUE(ended) << "round " << round;
  }
  platform::ClosePipe(listener);
}

}  // namespace
