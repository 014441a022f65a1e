#pragma once
// The user's Run value of the program, read and put back by the tests that
// start the program: it writes the value at start, and Wine's own start-up
// runs what the test run's prefix holds there.

#include <optional>
#include <string>

namespace pavrel::testing {

// The value's text, or none when there is no such value.
[[nodiscard]] std::optional<std::wstring> run_value();
// Writes the text, or removes the value for none.
void set_run_value(const std::optional<std::wstring>& value);

}  // namespace pavrel::testing
