#include "pavrel/core/os/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "pavrel/proto/connection_error.hpp"

namespace pavrel::io_error_test {
namespace {

// Both tables run on both builds: the classification is plain arithmetic on
// the codes, so a mistake in either platform's table shows up anywhere.
TEST(IoError, PosixCodesGiveTheRightConnectionError) {
  struct Case {
    int code;
    ConnectionError expected;
  };
  const Case cases[] = {
      {ECONNRESET, ConnectionError::Closed{}},   {ECONNABORTED, ConnectionError::Closed{}},
      {EPIPE, ConnectionError::Closed{}},        {EAGAIN, ConnectionError::TimedOut{}},
      {EWOULDBLOCK, ConnectionError::TimedOut{}}, {ETIMEDOUT, ConnectionError::TimedOut{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectionError::from_io(IoError{os::classify_errno(c.code), "x", c.code}), c.expected) << c.code;
  }
  for (int other : {ECONNREFUSED, ENETUNREACH, EADDRINUSE, EACCES}) {
    EXPECT_EQ(os::classify_errno(other), IoKind::Other) << other;
  }
}

TEST(IoError, WinsockCodesGiveTheRightConnectionError) {
  struct Case {
    int code;
    IoKind kind;
  };
  const Case cases[] = {
      {10054, IoKind::ConnectionReset}, {10053, IoKind::ConnectionAborted}, {10058, IoKind::BrokenPipe},
      {109, IoKind::BrokenPipe},        {10035, IoKind::WouldBlock},        {10060, IoKind::TimedOut},
      {10061, IoKind::Other},           {10051, IoKind::Other},             {10048, IoKind::Other},
      {10013, IoKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(os::classify_winsock(c.code), c.kind) << c.code;
}

TEST(IoError, UnclassifiedFailuresCarryTheSystemTextAndCode) {
  // A code that is "other" on both systems (on Windows it is read as a
  // Winsock code, which it is not, and still gets a text).
  const int refused = ECONNREFUSED;
  const IoError error = os::io_error(refused);
  EXPECT_EQ(error.kind, IoKind::Other);
  const std::string text = ConnectionError::from_io(error).message();
  EXPECT_FALSE(error.text.empty());
  EXPECT_EQ(text, error.text + " (os error " + std::to_string(refused) + ")");
  // The end of a stream while more bytes were awaited, as the system says it.
  EXPECT_EQ(ConnectionError::from_io(IoError{IoKind::UnexpectedEof, "unexpected end of file", std::nullopt}).message(),
            "Connection closed");
}

}  // namespace
}  // namespace pavrel::io_error_test
