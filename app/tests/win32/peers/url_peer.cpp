// Stands in for rundll32.exe: writes each of its arguments, one a line
// (UTF-8), to the file named by PAVREL_URL_PEER_OUT, then sets the event
// named by PAVREL_URL_PEER_DONE.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int wmain() {
  wchar_t out[1024];
  wchar_t done[256];
  if (GetEnvironmentVariableW(L"PAVREL_URL_PEER_OUT", out, 1024) == 0) return 2;
  if (GetEnvironmentVariableW(L"PAVREL_URL_PEER_DONE", done, 256) == 0) return 2;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  FILE* file = _wfopen(out, L"wb");
  if (file == nullptr || args == nullptr) return 3;
  for (int i = 1; i < count; ++i) {
    char text[4096];
    const int n = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text, sizeof(text), nullptr, nullptr);
    if (n > 0) std::fprintf(file, "%s\n", text);
  }
  std::fclose(file);
  LocalFree(args);
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, done);
  if (event != nullptr) {
    SetEvent(event);
    CloseHandle(event);
  }
  return 0;
}
