#include "pavrel/windows/win32/portals.hpp"

#include <ole2.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/pipeline/picture_slot.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_sink.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/portal/input_sink.hpp"
#include "pavrel/core/viewer/portal/portal_texts.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/windows/portal_files.hpp"
#include "pavrel/windows/portal_keys.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/drag_out.hpp"
#include "pavrel/windows/win32/file_drop_target.hpp"
#include "pavrel/windows/win32/mf_h264_decoder.hpp"
#include "pavrel/windows/win32/portal_window_proc.hpp"
#include "pavrel/windows/win32/sound_output.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {

using PortalList = Guarded<std::vector<HWND>>;

struct PortalRequest {
  std::shared_ptr<PortalHandle> portal;
  RemoteWindow window;
  std::string host;
  double scale = 1.0;
  PortalRect work_area;
};

struct Portals::Shared {
  Sender<PortalRequest> requests;
  std::shared_ptr<PortalList> list;
  HWND opener = nullptr;
  DWORD thread_id = 0;
};

namespace {

constexpr const wchar_t* kPortalClass = L"PavrelPortal";
constexpr const wchar_t* kOpenerClass = L"PavrelPortalOpener";

[[noreturn]] void portals_fatal(const char* what) noexcept {
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::abort();
}

// The window's link: every call goes through the portal's handle.
class HandleLink final : public PortalLink {
 public:
  explicit HandleLink(std::shared_ptr<PortalHandle> handle) : handle_(std::move(handle)) {}
  void resize_window(Size size) override { handle_->resize_window(size.width, size.height); }
  void set_backing_scale(double scale) override { handle_->set_backing_scale(scale); }
  void cancel_transfer() override { handle_->cancel_transfer(); }
  void set_sound(bool on) override { handle_->set_sound(on); }
  void send_clipboard(ClipboardPayload payload) override { handle_->send_clipboard(std::move(payload)); }
  bool host_can(std::string_view word) override { return handle_->host_can(word); }
  bool host_is_mac() override { return handle_->host_is_mac(); }
  void close() override { handle_->close(); }

 private:
  std::shared_ptr<PortalHandle> handle_;
};

// The pipeline's wake-ups, posted to the portal window.
class WindowPoster final : public PortalWindowSink {
 public:
  explicit WindowPoster(HWND window) : window_(window) {}
  bool post_picture_ready() override { return PostMessageW(window_, kPictureReadyMessage, 0, 0) != FALSE; }
  bool post_items_queued() override { return PostMessageW(window_, kItemsQueuedMessage, 0, 0) != FALSE; }

 private:
  HWND window_;
};

struct PortalKept;

class ServicesPaste final : public PasteDesk {
 public:
  ServicesPaste(const PortalServices& services, std::shared_ptr<PortalHandle> handle)
      : services_(services), handle_(std::move(handle)) {}
  PasteContent read_clipboard(bool want_files) override {
    return services_.read_clipboard ? services_.read_clipboard(want_files) : PasteContent{};
  }
  void send_pasted_files(std::vector<std::filesystem::path> paths) override {
    if (!services_.send_pasted_files) return;
    const HWND target = window;
    services_.send_pasted_files(handle_->link(), handle_->portal_id(), std::move(paths),
                                [target] { PostMessageW(target, kPastedFilesArrivedMessage, 0, 0); });
  }
  HWND window = nullptr;

 private:
  const PortalServices& services_;
  std::shared_ptr<PortalHandle> handle_;
};

// What one portal window keeps alive, for as long as its state lives.
struct PortalKept {
  PortalKept(std::shared_ptr<PortalHandle> handle, const PortalServices& services, Receiver<PortalWindowItem> items)
      : handle(handle),
        link(handle),
        sink(*handle, drag_fetch_for(handle)),
        paste(services, handle),
        items(std::move(items)) {}
  std::shared_ptr<PortalHandle> handle;
  HandleLink link;
  PortalHandleInputSink sink;
  ServicesPaste paste;
  Receiver<PortalWindowItem> items;
  IDropTarget* drop = nullptr;
};

struct Opener {
  Receiver<PortalRequest> requests;
  std::shared_ptr<PortalList> list;
  const PortalServices& services;
  OwnedThreads& threads;
};

void register_portal_class() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = portal_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kPortalClass;
  // Registered before by an earlier start: that class serves.
  RegisterClassW(&window_class);
}

void open_portal(Opener& opener, PortalRequest request) {
  const PortalPlacement place =
      place_portal(request.window.frame.width, request.window.frame.height, request.scale, request.work_area);
  auto slot = std::make_shared<PictureSlot>();
  auto [item_sender, item_receiver] = make_channel<PortalWindowItem>();
  std::shared_ptr<SoundPlayerHold> sound =
      opener.services.start_sound ? opener.services.start_sound(opener.threads)
                                  : std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder());
  auto kept = std::make_shared<PortalKept>(request.portal, opener.services, std::move(item_receiver));
  PortalKept* parts = kept.get();
  auto* state = new PortalWindowState(
      parts->link, *opener.services.clock, request.host, request.window, request.scale, slot,
      [parts]() -> std::optional<PortalWindowItem> {
        auto item = parts->items.try_recv();
        if (!item) return std::nullopt;
        return std::move(*item);
      },
      &parts->sink);
  state->kept = kept;
  state->paste = &parts->paste;
  state->sound = sound;
  state->drag_out = opener.services.drag_out;
  state->on_destroy = [parts](HWND window) {
    if (parts->drop == nullptr) return;
    RevokeDragDrop(window);
    parts->drop->Release();
    parts->drop = nullptr;
  };
  auto gone = std::make_shared<bool>(false);
  state->on_nc_destroy = [list = opener.list, gone](HWND window) {
    *gone = true;
    auto held = list->lock();
    std::erase(*held, window);
  };

  const std::wstring title = wide(portal_window_title(request.window, request.host));
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kPortalClass, title.c_str(),
                                WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, place.x,
                                place.y, place.size.width, place.size.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), state);
  if (window == nullptr) {
    // A window that got as far as its end has freed the state already.
    if (!*gone) delete state;
    request.portal->close();
    return;
  }
  parts->paste.window = window;
  opener.list->lock()->push_back(window);

  if (request.portal->host_can("sound")) {
    if (HMENU menu = GetSystemMenu(window, FALSE); menu != nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kMuteCommand, L"Mute Sound");
    }
  }
  if (opener.services.files_dropped && request.portal->host_can("files")) {
    DropTargetCallbacks callbacks;
    callbacks.enter = [window](bool accepts) {
      if (PortalWindowState* s = portal_state_of(window)) s->frame.drag_entered(accepts);
    };
    callbacks.leave = [window] {
      if (PortalWindowState* s = portal_state_of(window)) s->frame.drag_left();
    };
    callbacks.drop = [&services = opener.services, link = request.portal->link(),
                      id = request.portal->portal_id()](std::vector<std::filesystem::path> paths) {
      services.files_dropped(link, id, std::move(paths));
    };
    // A portal whose target cannot be registered takes no drops.
    if (auto target = register_file_drop_target(window, std::move(callbacks))) parts->drop = *target;
  }

  auto [pipeline_sender, pipeline_receiver] = make_channel<PortalEvent>();
  // Asked by this computer's user opening a portal, not by a peer.
  opener.threads.start(run_sound_feeder, std::move(request.portal->events()), sound, std::move(pipeline_sender));
  VideoPipelineParts pipeline{std::move(pipeline_receiver),
                              request.portal,
                              slot,
                              std::move(item_sender),
                              std::make_shared<WindowPoster>(window),
                              opener.services.make_decoder,
                              opener.services.clock};
  // Asked by this computer's user opening a portal, not by a peer.
  opener.threads.start(run_video_pipeline_thread, std::move(pipeline));

  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  // From now on every size change is the user's.
  if (PortalWindowState* s = portal_state_of(window)) s->frame.shown();
  if (opener.services.opened) opener.services.opened(window);
}

LRESULT CALLBACK opener_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kOpenRequestsMessage) return DefWindowProcW(window, message, wparam, lparam);
  auto* opener = reinterpret_cast<Opener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (opener == nullptr) return 0;
  while (auto request = opener->requests.try_recv()) open_portal(*opener, std::move(*request));
  return 0;
}

struct Ready {
  DWORD thread_id = 0;
  HWND opener = nullptr;
};

void portals_thread_main(Receiver<PortalRequest> requests, OneshotSender<Ready> reply,
                         std::shared_ptr<PortalList> list, PortalServices services) {
  const HRESULT ole = OleInitialize(nullptr);
  register_portal_class();
  {
    // Declared first, joined last: after every portal is gone.
    OwnedThreads threads("portal threads");
    Opener opener{std::move(requests), list, services, threads};
    auto made = create_message_window(kOpenerClass, opener_window_proc);
    if (!made) portals_fatal("the portals' hidden window");
    const HWND opener_window = *made;
    SetWindowLongPtrW(opener_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&opener));
    // The queue exists before anyone is told where to post.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    std::move(reply).send(Ready{GetCurrentThreadId(), opener_window});

    // No TranslateMessage: portals take raw key messages only.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);

    SetWindowLongPtrW(opener_window, GWLP_USERDATA, 0);
    DestroyWindow(opener_window);
    // Requests sent from now on are refused; those that came too late are
    // closed on their links.
    opener.requests.close();
    while (auto late = opener.requests.try_recv()) late->portal->close();
    std::vector<HWND> windows = *list->lock();
    // Each destroy closes the portal on its link, which ends its threads.
    for (HWND window : windows) DestroyWindow(window);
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

PortalServices real_portal_services() {
  PortalServices services;
  services.make_decoder = [] { return create_h264_decoder(); };
  services.start_sound = [](OwnedThreads& owner) { return start_sound_output(owner); };
  services.read_clipboard = [](bool want_files) { return read_clipboard_for_paste(want_files); };
  services.send_pasted_files = [](const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                                  std::vector<std::filesystem::path> paths, std::function<void()> arrived) {
    send_files_from_portal(link, portal_id, std::move(paths), FileDestination::clipboard, std::move(arrived));
  };
  services.drag_out = drag_files_out;
  services.files_dropped = [](const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                              std::vector<std::filesystem::path> paths) {
    on_files_dropped(link, portal_id, std::move(paths));
  };
  return services;
}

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

Portals Portals::start(PortalServices services) {
  // Failure leaves the process as it was; portals then scale by the system.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  auto [request_sender, request_receiver] = make_channel<PortalRequest>();
  auto [reply_sender, reply_receiver] = make_oneshot<Ready>();
  auto list = std::make_shared<PortalList>("portals");
  // The program's own start of viewing, asked by no peer.
  std::thread thread = start_thread(portals_thread_main, std::move(request_receiver), std::move(reply_sender), list,
                                    std::move(services));
  auto ready = reply_receiver.recv();
  if (!ready) portals_fatal("the portals' thread");
  auto shared = std::make_shared<Shared>(Shared{std::move(request_sender), list, ready->opener, ready->thread_id});
  return Portals(std::move(shared), std::move(thread));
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
  PostThreadMessageW(shared_->thread_id, WM_QUIT, 0, 0);
  thread_.join();
  // Opens from now on find the channel without its receiver and are refused.
}

std::vector<HWND> Portals::windows() const {
  if (!shared_) return {};
  return *shared_->list->lock();
}

DWORD Portals::thread_id() const { return shared_ ? shared_->thread_id : 0; }

}  // namespace pavrel::win
