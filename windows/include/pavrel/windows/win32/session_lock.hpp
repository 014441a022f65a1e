#pragma once
// Whether the interactive session is locked, asked of the terminal services
// session query. Windows only.

#include <optional>

namespace pavrel::win {

// None when the query failed or gave no buffer.
std::optional<bool> query_session_locked();

}  // namespace pavrel::win
