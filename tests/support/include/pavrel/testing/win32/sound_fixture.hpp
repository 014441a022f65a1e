#pragma once
// The sound tests' fixture device: ALSA's file plugin over its null device,
// so Wine plays into a file and records from one with no sound server. The
// build writes each test program its own ALSA configuration and names the
// folder of its files in PAVREL_SOUND_DIR.

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pavrel::win::testing {

// The folder of this test program's fixture files, as a Windows path; empty
// without the fixture.
inline std::string sound_dir() {
  char buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA("PAVREL_SOUND_DIR", buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

inline std::vector<char> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// FormatMessageW's own text for a code, trailing white space removed: what
// the layer's messages are checked against.
inline std::string format_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  for (DWORD i = 0; i < length; ++i) out.push_back(static_cast<char>(text[i]));  // ASCII in Wine's texts
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A frame's value in the fixture's ramps: exact in a float for any frame
// below 2^24, and within [-1, 1) for frames below 2^20.
inline float ramp_value(std::uint32_t frame) { return static_cast<float>(frame % (1u << 20)) / float(1u << 20); }

}  // namespace pavrel::win::testing
