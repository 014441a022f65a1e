#include "pavrel/windows/win32/session_lock.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "pavrel/windows/lock_cache.hpp"

namespace pavrel::win {
namespace {

// The extended session information of the documentation, which MinGW's
// headers lack: only what is read here, laid out as documented.
constexpr auto kSessionInfoEx = static_cast<WTS_INFO_CLASS>(25);

struct SessionInfoLevel1 {
  ULONG SessionId;
  INT SessionState;  // WTS_CONNECTSTATE_CLASS
  LONG SessionFlags;
  WCHAR WinStationName[33];
  WCHAR UserName[21];
  WCHAR DomainName[18];
  LARGE_INTEGER LogonTime;
  LARGE_INTEGER ConnectTime;
  LARGE_INTEGER DisconnectTime;
  LARGE_INTEGER LastInputTime;
  LARGE_INTEGER CurrentTime;
  DWORD IncomingBytes;
  DWORD OutgoingBytes;
  DWORD IncomingFrames;
  DWORD OutgoingFrames;
  DWORD IncomingCompressedBytes;
  DWORD OutgoingCompressedBytes;
};

struct SessionInfoEx {
  DWORD Level;
  union {
    SessionInfoLevel1 WTSInfoExLevel1;
  } Data;
};

static_assert(sizeof(SessionInfoEx) == 232);
static_assert(offsetof(SessionInfoEx, Data) == kSessionInfoRecordOffset);
static_assert(offsetof(SessionInfoLevel1, SessionFlags) == kSessionFlagsOffset);
static_assert(offsetof(SessionInfoEx, Level) == kSessionInfoLevelOffset);

}  // namespace

std::optional<bool> query_session_locked() {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kSessionInfoEx, &buffer, &bytes) ||
      buffer == nullptr) {
    return std::nullopt;
  }
  // Read only within the length the call gave.
  const std::optional<bool> locked =
      session_locked_from_info(std::span(reinterpret_cast<const std::uint8_t*>(buffer), bytes));
  WTSFreeMemory(buffer);
  return locked;
}

}  // namespace pavrel::win
