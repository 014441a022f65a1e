#include "clipboard_owner_thread.hpp"

#include <utility>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/win32/message_window.hpp"

namespace pavrel::win {
namespace {

constexpr const wchar_t* kOwnerClass = L"PavrelClipboardOwner";

void clipboard_owner_thread_main(OneshotSender<HWND> answer) {
  const auto window = create_message_window(kOwnerClass, DefWindowProcW);
  std::move(answer).send(window ? *window : nullptr);
  if (!window) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

ClipboardOwnerThread::ClipboardOwnerThread() {
  auto [sender, receiver] = make_oneshot<HWND>();
  // The program's own first write to the clipboard, asked by no peer.
  thread_ = start_thread(clipboard_owner_thread_main, std::move(sender));
  const auto answer = receiver.recv();
  window_ = answer ? *answer : nullptr;
}

ClipboardOwnerThread::~ClipboardOwnerThread() {
  // A quit posted to the window's thread ends its loop.
  if (window_ != nullptr) PostThreadMessageW(GetWindowThreadProcessId(window_, nullptr), WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace pavrel::win
