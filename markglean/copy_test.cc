#include "markglean/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "tests/support.h"

using namespace testing_support;

namespace {

// A pipe shows each write of the copy as it happens.
class CopyToPipe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pipe(fds_));
    ASSERT_EQ(0, fcntl(fds_[0], F_SETFL, O_NONBLOCK));
    ASSERT_GE(fcntl(fds_[1], F_SETPIPE_SZ, 4 * Copy::kWriteSize),
              static_cast<int>(4 * Copy::kWriteSize));
    copy_ = std::make_unique<Copy>(fds_[1], "pipe");
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // What has reached the far end of the pipe so far.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  void AppendPiece(const std::string& bytes) {
    copy_->AppendRun(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  int fds_[2];
  std::unique_ptr<Copy> copy_;
};

TEST_F(CopyToPipe, FullPieceBecomesFinalOnlyWhenOneMoreByteArrives) {
  const std::string first = Pattern(Copy::kPieceSize);
  AppendPiece(first);
  EXPECT_EQ(0u, copy_->room());
  ASSERT_TRUE(copy_->Append('!'));
  EXPECT_EQ(1u, copy_->pieceLength());
  EXPECT_EQ('!', copy_->piece()[0]);
  EXPECT_EQ("", Drain());  // held until the buffer is full or the end
  ASSERT_TRUE(copy_->Finish());
  EXPECT_EQ(first + "!", Drain());
}

// While the job flows, the copy goes out in writes of exactly kWriteSize
// bytes, in order; what is final at the end goes out whole.
TEST_F(CopyToPipe, WrittenInWholeBlocks) {
  std::string all, seen;
  int writes = 0;
  for (unsigned i = 0; all.size() < 3 * Copy::kWriteSize + 100; ++i) {
    const std::string piece = Pattern(1 + i * 37 % Copy::kPieceSize, i);
    AppendPiece(piece);
    all += piece;
    ASSERT_TRUE(copy_->Settle());
    const std::string out = Drain();
    if (out.empty()) continue;
    ++writes;
    EXPECT_EQ(Copy::kWriteSize, out.size());
    seen += out;
  }
  EXPECT_EQ(3, writes);
  ASSERT_TRUE(copy_->Flush());
  seen += Drain();
  EXPECT_TRUE(all == seen);
}

TEST_F(CopyToPipe, PieceIsLookedAtAndReplaced) {
  AppendPiece("(<MARKGLEAN>)");
  EXPECT_TRUE(copy_->PieceHas("<MARKGLEAN>", 1));
  EXPECT_TRUE(copy_->PieceHas("", 13));
  EXPECT_FALSE(copy_->PieceHas(">)x", 11));  // runs past what is held
  EXPECT_FALSE(copy_->PieceHas("x", 14));
  copy_->ReplacePiece("()");
  ASSERT_TRUE(copy_->Settle());
  AppendPiece(" show");
  ASSERT_TRUE(copy_->Finish());
  EXPECT_EQ("() show", Drain());
}

// A flush leaves a piece that is held in place, and the last bytes
// readable; one that is not held is written too.
TEST_F(CopyToPipe, FlushKeepsAHeldPieceAndRecentBytes) {
  AppendPiece("abc");
  ASSERT_TRUE(copy_->Flush());
  EXPECT_EQ("abc", Drain());
  AppendPiece("def");
  ASSERT_TRUE(copy_->Settle());
  copy_->Hold();
  AppendPiece("(lit");
  ASSERT_TRUE(copy_->Flush());
  EXPECT_EQ("def", Drain());
  EXPECT_TRUE(copy_->PieceHas("(lit", 0));
  const auto recent = copy_->Recent(100);
  EXPECT_EQ("abcdef(lit", std::string(recent.begin(), recent.end()));

  const std::string more = Pattern(Copy::kWriteSize);
  for (std::size_t i = 0; i < more.size(); i += Copy::kPieceSize) {
    ASSERT_TRUE(copy_->Settle());
    AppendPiece(more.substr(i, Copy::kPieceSize));
  }
  ASSERT_TRUE(copy_->Settle());  // a full block is written, the rest held
  const std::string all = "(lit" + more;
  EXPECT_TRUE(all.substr(0, Copy::kWriteSize) == Drain());
  ASSERT_TRUE(copy_->Flush());
  EXPECT_EQ(all.substr(Copy::kWriteSize), Drain());
  const auto tail = copy_->Recent(Copy::kHistory + 1);
  EXPECT_TRUE(more.substr(more.size() - Copy::kHistory) == std::string(tail.begin(), tail.end()));
}

TEST(Copy, FailedWriteIsKept) {
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto copy = std::make_unique<Copy>(fd, "/dev/full");
  ASSERT_TRUE(copy->Append('x'));
  EXPECT_FALSE(copy->Flush());
  EXPECT_EQ(ENOSPC, copy->error());
  close(fd);
}

}  // namespace
