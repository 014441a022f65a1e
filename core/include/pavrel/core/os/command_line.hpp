#pragma once
// A Windows command line is one string that the started program splits
// back into its arguments. This writes an argument so that the split gives
// it back unchanged; the one writer for every program this one starts.

#include <string>
#include <string_view>

namespace pavrel::os {

// Appends `arg` to `line` as one argument: as it stands when it holds no
// blank and no quote, otherwise in quotes, with the backslashes before a
// quote (or before the closing quote) doubled and each quote escaped.
void append_argument(std::wstring& line, std::wstring_view arg);

}  // namespace pavrel::os
