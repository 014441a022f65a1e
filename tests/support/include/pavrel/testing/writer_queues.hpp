#pragma once
// A writer queue for a test or benchmark whose subject is not its bound:
// nothing ever waits beside it.

#include <cstdint>
#include <limits>
#include <utility>

#include "pavrel/core/channel/frame_writer.hpp"

namespace pavrel::testing {

inline constexpr Held kNoWriterBound{std::numeric_limits<std::size_t>::max(),
                                     std::numeric_limits<std::uint64_t>::max()};

inline std::pair<WriterSender, WriterReceiver> unbounded_writer_queue() { return make_writer_queue(kNoWriterBound); }

}  // namespace pavrel::testing
