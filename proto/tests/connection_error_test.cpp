#include "pavrel/proto/connection_error.hpp"

#include <gtest/gtest.h>

namespace pavrel::connection_error_test {
namespace {

TEST(ConnectionError, MessagesAreTheUserTexts) {
  struct Case {
    ConnectionError error;
    std::string text;
  };
  const Case cases[] = {
      {ConnectionError::NotOnAccount{}, "That computer isn't on your account"},
      {ConnectionError::NotConfirmed{}, "The host didn't confirm the connection"},
      {ConnectionError::TimedOut{}, "Timed out"},
      {ConnectionError::Unreachable{"10.0.0.1:47900"}, "Can't reach 10.0.0.1:47900"},
      {ConnectionError::Closed{}, "Connection closed"},
      {ConnectionError::Bye{"Pavrel quit on Desk, so sharing was turned off."},
       "Pavrel quit on Desk, so sharing was turned off."},
      {ConnectionError::Malformed{"a sound packet cut short"}, "Malformed: a sound packet cut short"},
      {ConnectionError::Io{IoError{IoKind::Other, "Connection refused", 111}}, "Connection refused (os error 111)"},
      {ConnectionError::Io{IoError{IoKind::Other, "no code", std::nullopt}}, "no code"},
      {ConnectionError::OutOfMemory{}, "This computer ran out of memory."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ConnectionError, FromIoKeepsOnlyUnclassifiedFailures) {
  struct Case {
    IoKind kind;
    ConnectionError expected;
  };
  const IoError base{IoKind::Other, "text", 5};
  auto with = [&](IoKind k) {
    IoError e = base;
    e.kind = k;
    return e;
  };
  const Case cases[] = {
      {IoKind::ConnectionReset, ConnectionError::Closed{}},
      {IoKind::ConnectionAborted, ConnectionError::Closed{}},
      {IoKind::BrokenPipe, ConnectionError::Closed{}},
      {IoKind::UnexpectedEof, ConnectionError::Closed{}},
      {IoKind::WouldBlock, ConnectionError::TimedOut{}},
      {IoKind::TimedOut, ConnectionError::TimedOut{}},
      {IoKind::Other, ConnectionError::Io{base}},
  };
  for (const Case& c : cases) EXPECT_EQ(ConnectionError::from_io(with(c.kind)), c.expected);
}

}  // namespace
}  // namespace pavrel::connection_error_test
