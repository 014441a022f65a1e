#include "pavrel/testing/win32/own_threads.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace pavrel::win::testing {
namespace {

// NtQueryInformationThread's class for the address a thread started at.
constexpr int kThreadStartAddress = 9;
using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

HMODULE module_at(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

}  // namespace

std::size_t own_threads_besides_this_one() {
  const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  const HMODULE program = GetModuleHandleW(nullptr);
  const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE || query == nullptr) return SIZE_MAX;
  std::size_t own = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    entry.dwSize = sizeof(entry);
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    void* start = nullptr;
    // A thread that cannot be asked counts as ours.
    const bool asked = thread != nullptr && query(thread, kThreadStartAddress, &start, sizeof start, nullptr) == 0;
    if (thread != nullptr) CloseHandle(thread);
    const HMODULE module = asked ? module_at(start) : nullptr;
    if (!asked || module == program || module == runtime) ++own;
  }
  CloseHandle(snapshot);
  return own;
}

}  // namespace pavrel::win::testing
