#include "clipboard_owner_thread.hpp"

#include <utility>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/win32/message_window.hpp"

namespace pavrel::win {
namespace {

constexpr const wchar_t* kOwnerClass = L"PavrelClipboardOwner";

using OwnerWindow = std::expected<HWND, std::string>;

void clipboard_owner_thread_main(OneshotSender<OwnerWindow> answer) {
  const auto window = create_message_window(kOwnerClass, DefWindowProcW);
  std::move(answer).send(window);
  if (!window) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

std::expected<std::unique_ptr<ClipboardOwnerThread>, std::string> ClipboardOwnerThread::start() {
  auto [sender, receiver] = make_oneshot<OwnerWindow>();
  // Made by the first write of the clipboard, which another computer asks
  // for as often as this one's user: without a thread that write fails.
  auto thread = try_start_thread(clipboard_owner_thread_main, std::move(sender));
  if (!thread) return std::unexpected(thread.error().message());
  auto answer = receiver.recv();
  OwnerWindow window =
      answer ? std::move(*answer) : OwnerWindow(std::unexpected(std::string("The clipboard's window wasn't made.")));
  return std::unique_ptr<ClipboardOwnerThread>(new ClipboardOwnerThread(std::move(*thread), std::move(window)));
}

ClipboardOwnerThread::ClipboardOwnerThread(std::thread thread, std::expected<HWND, std::string> window)
    : thread_(std::move(thread)), window_(std::move(window)) {}

ClipboardOwnerThread::~ClipboardOwnerThread() {
  // A quit posted to the window's thread ends its loop.
  if (window_) PostThreadMessageW(GetWindowThreadProcessId(*window_, nullptr), WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace pavrel::win
