#pragma once
// How long a test waits for what it needs before it gives up, and a wait
// for a state that no event announces (a count another thread keeps, a
// gauge): it looks again until the state holds or the patience ran out, and
// says what it waited for when it gives up.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace pavrel::testing {

// Long enough never to pass in a working run; a broken one ends.
inline constexpr std::chrono::seconds kPatience{60};

// Success once `done` holds; a failure naming `what` once `within` passed
// without it.
::testing::AssertionResult eventually(const std::function<bool()>& done, std::string_view what,
                                      std::chrono::nanoseconds within = kPatience);

}  // namespace pavrel::testing
