#pragma once
// One running program per Windows user session: the first start holds a
// named mutex in the session's namespace; a later start finds the first
// one's message window and hands over before it writes anything, so it
// never touches the running program's log.

#include <string>

namespace pavrel::app::win32 {

inline constexpr const wchar_t* kInstanceMutex = L"Local\\Pavrel.single-instance";
inline constexpr const wchar_t* kLoopWindowClass = L"Pavrel.main-loop";

class SingleInstance {
 public:
  // Holds the mutex for the life of the object; `first` says whether this
  // process is the one that runs.
  explicit SingleInstance(const wchar_t* mutex_name = kInstanceMutex);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  [[nodiscard]] bool first() const { return first_; }

 private:
  void* mutex_ = nullptr;
  bool first_ = true;
};

// Tells the running program that it was started again (its message window
// of the class); the first program reads nothing that is sent. Gives
// whether the message arrived.
bool hand_over_to_first(const wchar_t* window_class = kLoopWindowClass);

}  // namespace pavrel::app::win32
