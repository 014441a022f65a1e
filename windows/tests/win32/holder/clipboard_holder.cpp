// Another application, for the clipboard tests: it holds the clipboard
// until told to let go, or writes to it and ends.
//   hold <held event> <release event>   open with a window, signal, wait
//   write-payload <result file>         write the fixture payload
//   write-files <result file> <path>... put the paths on the clipboard
// The result file receives the sequence number after the write.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/message_window.hpp"
#include "pavrel/testing/win32/clipboard_fixture.hpp"

namespace {

bool write_result(const std::wstring& file, std::uint32_t sequence) {
  FILE* out = _wfopen(file.c_str(), L"w");
  if (out == nullptr) return false;
  std::fprintf(out, "%lu", static_cast<unsigned long>(sequence));
  return std::fclose(out) == 0;
}

int hold(const std::wstring& held_name, const std::wstring& release_name) {
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, held_name.c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, release_name.c_str());
  if (held == nullptr || release == nullptr) return 2;
  const auto window = pavrel::win::create_message_window(L"PavrelTestHolder", DefWindowProcW);
  if (!window) return 3;
  // Until the clipboard is free of any earlier test's writer.
  for (int i = 0; i < 500 && OpenClipboard(*window) == 0; ++i) Sleep(10);
  EmptyClipboard();
  pavrel::win::set_clipboard_bytes(CF_UNICODETEXT, pavrel::win::clipboard_text_bytes("held"));
  SetEvent(held);
  WaitForSingleObject(release, 60'000);
  CloseClipboard();
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 1;
  const std::wstring mode = args[1];
  if (mode == L"hold" && count == 4) return hold(args[2], args[3]);
  if (mode == L"write-payload") {
    const std::uint32_t sequence = pavrel::win::write_clipboard(pavrel::win::testing::full_payload());
    return write_result(args[2], sequence) ? 0 : 4;
  }
  if (mode == L"write-files") {
    std::vector<std::filesystem::path> paths;
    for (int i = 3; i < count; ++i) paths.emplace_back(args[i]);
    const auto placed = pavrel::win::put_files_on_clipboard(paths);
    if (!placed.done) return 5;
    return write_result(args[2], placed.sequence) ? 0 : 4;
  }
  return 1;
}
