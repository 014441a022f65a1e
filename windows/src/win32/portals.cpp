// The portals' thread: its start and end, and the requests it is sent.
#include "pavrel/windows/win32/portals.hpp"

#include <ole2.h>

#include <string>
#include <utility>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/os/win32/unique_handle.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "error_text.hpp"
#include "portal_opener.hpp"

namespace pavrel::win {

struct Portals::Shared {
  Sender<PortalRequest> requests;
  std::shared_ptr<PortalList> list;
  HWND opener = nullptr;
  DWORD thread_id = 0;
  // Set to quit; outlives the portals' thread, which quit() joins.
  std::shared_ptr<os::UniqueHandle> quit;
};

namespace {

constexpr const wchar_t* kOpenerClass = L"PavrelPortalOpener";

// What a start is told when the portals' thread ended without a word.
constexpr const char* kNoOpenerText = "The portals' window wasn't made.";

struct Ready {
  DWORD thread_id = 0;
  HWND opener = nullptr;
};

// The opener is ready, or the system's words for the window it couldn't be.
using OpenerReply = std::expected<Ready, std::string>;

// Dispatches what the thread's queue holds until the quit is set (or a
// WM_QUIT comes); false once it is time to quit.
bool dispatch_waiting(HANDLE quit) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    // No TranslateMessage: portals take raw key messages only.
    DispatchMessageW(&message);
    // A flood of posts keeps this loop busy: the quit is looked at after
    // each message, not only once the queue is empty.
    if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0) return false;
  }
  return true;
}

// The portals' message loop, from the opener's start to the quit, and then
// the end of every portal. The quit is an event rather than a posted
// WM_QUIT: a thread's posted messages have a quota, which a host's flood of
// pictures can fill, and a quit refused then would leave its join waiting
// for ever. An event once set stays set.
void serve_portals(HWND opener_window, PortalOpener& opener, PortalList& list, HANDLE quit,
                   OneshotSender<OpenerReply> reply) {
  SetWindowLongPtrW(opener_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&opener));
  // The queue exists before anyone is told where to post.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  std::move(reply).send(Ready{GetCurrentThreadId(), opener_window});

  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &quit, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // A wait that fails can't be told from a quit that would be missed.
    if (woke != WAIT_OBJECT_0 + 1) break;
    if (!dispatch_waiting(quit)) break;
  }

  SetWindowLongPtrW(opener_window, GWLP_USERDATA, 0);
  DestroyWindow(opener_window);
  // Requests sent from now on are refused; those that came too late are
  // closed on their links.
  opener.requests.close();
  while (auto late = opener.requests.try_recv()) late->portal->close();
  std::vector<HWND> windows = *list.lock();
  // Each destroy closes the portal on its link, which ends its threads.
  for (HWND window : windows) DestroyWindow(window);
}

void portals_thread_main(Receiver<PortalRequest> requests, OneshotSender<OpenerReply> reply,
                         std::shared_ptr<PortalList> list, std::shared_ptr<os::UniqueHandle> quit,
                         PortalServices services) {
  const HRESULT ole = OleInitialize(nullptr);
  register_portal_class();
  {
    // Declared first, joined last: after every portal is gone.
    OwnedThreads threads("portal threads");
    PortalOpener opener{std::move(requests), list, services, threads};
    auto made = services.make_hidden_window(kOpenerClass, portal_opener_window_proc);
    if (made) {
      serve_portals(*made, opener, *list, quit->get(), std::move(reply));
    } else {
      // Without its opener no portal can open: the start is refused with the
      // system's words, as one without a thread is, and this thread ends.
      std::move(reply).send(std::unexpected(std::move(made.error())));
    }
  }
  if (SUCCEEDED(ole)) OleUninitialize();
}

// GetDpiForMonitor lives in shcore, resolved when first needed.
UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const GetDpiForMonitorFn get = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (shcore == nullptr) return GetDpiForMonitorFn{nullptr};
    return reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  UINT x = 96;
  UINT y = 96;
  if (get == nullptr || FAILED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) return 96;
  return x;
}

}  // namespace

Portals::Portals(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}
Portals::Portals(Portals&&) noexcept = default;
Portals& Portals::operator=(Portals&& other) noexcept {
  if (this != &other) {
    quit();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}
Portals::~Portals() { quit(); }

std::expected<Portals, IoError> Portals::start(PortalServices services) {
  // Failure leaves the process as it was; portals then scale by the system.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  auto [request_sender, request_receiver] = make_channel<PortalRequest>();
  auto [reply_sender, reply_receiver] = make_oneshot<OpenerReply>();
  auto list = std::make_shared<PortalList>("portals");
  // Manual-reset: once set it stays set for every look of the loop.
  auto quit = std::make_shared<os::UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!*quit) {
    const DWORD code = GetLastError();
    return std::unexpected(IoError{IoKind::Other, windows_error_text(code), static_cast<int>(code)});
  }
  // Viewing starts with this computer's user on the account; without a
  // thread, or without the thread's opener window, there are no portals,
  // which the user is told of where windows are opened.
  auto thread = try_start_thread(portals_thread_main, std::move(request_receiver), std::move(reply_sender), list,
                                 quit, std::move(services));
  if (!thread) return std::unexpected(std::move(thread.error()));
  auto reply = reply_receiver.recv();
  if (!reply || !*reply) {
    // The thread has ended, or is ending, having made nothing.
    thread->join();
    return std::unexpected(IoError{IoKind::Other, reply ? std::move(reply->error()) : std::string(kNoOpenerText), {}});
  }
  const Ready& ready = **reply;
  auto shared = std::make_shared<Shared>(Shared{std::move(request_sender), list, ready.opener, ready.thread_id, quit});
  return Portals(std::move(shared), std::move(*thread));
}

void Portals::open_at_cursor(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window,
                             const std::string& host) {
  POINT cursor{0, 0};
  if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
  HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  PortalRect work;
  if (GetMonitorInfoW(monitor, &info)) {
    work = PortalRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  }
  open(link, window, host, portal_scale_from_dpi(monitor_dpi(monitor)), work);
}

void Portals::open(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window, const std::string& host,
                   double scale, const PortalRect& work_area) {
  if (!shared_ || !link) return;
  auto portal = std::make_shared<PortalHandle>(link->open_portal(window.id, scale));
  if (!shared_->requests.send(PortalRequest{portal, window, host, scale, work_area})) {
    // The thread is gone: the portal would wait on the link for nobody.
    portal->close();
    return;
  }
  PostMessageW(shared_->opener, kOpenRequestsMessage, 0, 0);
}

void Portals::quit() {
  if (!thread_.joinable()) return;
  // Setting a valid event does not fail, and nothing can fill it.
  SetEvent(shared_->quit->get());
  thread_.join();
  // Opens from now on find the channel without its receiver and are refused.
}

std::vector<HWND> Portals::windows() const {
  if (!shared_) return {};
  return *shared_->list->lock();
}

DWORD Portals::thread_id() const { return shared_ ? shared_->thread_id : 0; }

}  // namespace pavrel::win
