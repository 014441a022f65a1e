// Two computers of one account, whole: each is the program as pavrel.exe
// composes it, in a process of its own (computer_peer), with a data folder
// and a name of its own, against this test's account service (plain HTTP on
// loopback). Both sign in with the code read from the service; the second
// asks to join and the first lets it in, each checking the code the other
// shows; the viewer finds the host at the address the account lists, lists
// the window this test shows and opens it as a portal, whose painted pixels
// are one of the pictures ffmpeg decoded from the stream the host sends.
// Signing out closes the portal and ends its thread; quitting ends both
// programs with 0.
//
// Each step is one line to a computer and its answer; the computers poll
// what only the other computer or the service can change (bounded there),
// and this test waits for their answers.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/win32/piped_child.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::two_computers_test {
namespace {

using namespace std::chrono_literals;
using win::testing::PipedChild;

// Longer than any step's own bound inside a computer (a minute), so that a
// computer that gave up still answers first.
constexpr std::chrono::milliseconds kAnswerPatience = 120s;
constexpr const wchar_t* kSharedTitle = L"Two computers' shared window";
constexpr const char* kSharedTitleText = "Two computers' shared window";
constexpr const char* kEmail = "two@example.test";

std::wstring wide(const std::string& text) {
  const std::u16string units = win::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// A plain window of another application: this test's, on a thread of its
// own that answers its messages (the host asks for its title) until the
// window is closed; joined when this ends.
class SharedWindow {
 public:
  SharedWindow() {
    auto [sender, receiver] = make_channel<HWND>();
    thread_ = std::thread([sender = std::move(sender)] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_DESTROY) {
          PostQuitMessage(0);
          return 0;
        }
        return DefWindowProcW(window, message, w, l);
      };
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"PavrelTwoComputersShared";
      window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
      RegisterClassW(&window_class);
      // No border: the window is as large as the stream's pictures.
      HWND window = CreateWindowExW(0, window_class.lpszClassName, kSharedTitle, WS_POPUP | WS_VISIBLE, 40, 40, 640,
                                    360, nullptr, nullptr, window_class.hInstance, nullptr);
      sender.send(window);
      if (window == nullptr) return;
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    window_ = receiver.recv().value_or(nullptr);
  }
  ~SharedWindow() {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  SharedWindow(const SharedWindow&) = delete;
  SharedWindow& operator=(const SharedWindow&) = delete;

  [[nodiscard]] HWND window() const { return window_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
};

// Whether an interface of this machine has an address that another
// computer could be given: IPv4 outside loopback (127/8) and link-local
// (169.254/16), or IPv6 outside loopback and link-local (fe80::/10). Read
// from the system here, not from the program's list, which is part of what
// this test checks. The call's error when the system gives no list.
std::expected<bool, ULONG> has_address_beyond_loopback() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 0;
  std::vector<std::uint64_t> buffer;  // 8-byte aligned, as the records need
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
    size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
  }
  if (result != NO_ERROR) return std::unexpected(result);
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address->sa_family == AF_INET) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        if (bytes[0] != 127 && !(bytes[0] == 169 && bytes[1] == 254)) return true;
      } else if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ip);
        if (!IN6_IS_ADDR_LOOPBACK(&ip) && !(bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)) return true;
      }
    }
  }
  return false;
}

// The code at the end of a join line: "… shows 123 456."
std::string shown_code(const std::string& line) {
  const auto at = line.rfind("shows ");
  if (at == std::string::npos || line.size() < at + 7) return {};
  std::string code = line.substr(at + 6);
  if (!code.empty() && code.back() == '.') code.pop_back();
  return code;
}

class TwoComputersTest : public ::testing::Test {
 protected:
  // A computer's data folder with its settings; the Run value is left
  // alone by both.
  std::filesystem::path prepare(const std::string& name, const std::string& settings) {
    const std::filesystem::path local = temp_.path() / name;
    std::filesystem::create_directories(local / "Pavrel");
    std::ofstream(local / "Pavrel" / "settings.json", std::ios::binary) << settings;
    return local;
  }

  std::optional<PipedChild> start(const std::string& role, const std::filesystem::path& local,
                                  const std::string& name) {
    auto child = PipedChild::start(wide(os::program_folder() + "computer_peer.exe"),
                                   {wide(role), local.wstring(), wide(service_.base_url()), wide(name),
                                    std::filesystem::path(PAVREL_H264_ASSET).wstring()});
    if (child) {
      EXPECT_EQ(answer(*child), "started") << role;
    }
    return child;
  }

  static std::string answer(PipedChild& child) { return child.next_line(kAnswerPatience).value_or("(no answer)"); }
  static std::string ask(PipedChild& child, const std::string& line) {
    child.send(line);
    return answer(child);
  }

  pavrel::testing::FakeAccountService service_{{.plain_http = true}};
  pavrel::testing::TempFolder temp_;
};

TEST_F(TwoComputersTest, TheViewerOpensTheHostsWindowSignsOutAndBothQuit) {
  // The viewer finds the host only at an address the account lists, which
  // never lists loopback.
  const auto beyond = has_address_beyond_loopback();
  ASSERT_TRUE(beyond.has_value()) << "GetAdaptersAddresses failed with " << beyond.error();
  if (!*beyond) {
    GTEST_SKIP() << "this machine's interfaces have no address but loopback and link-local ones, which no account "
                    "lists";
  }
  SharedWindow shared;
  ASSERT_NE(shared.window(), nullptr);

  auto host = start("host", prepare("host", R"({"start_at_sign_in":false})"), "Studio");
  ASSERT_TRUE(host);
  auto viewer = start("viewer", prepare("viewer", R"({"sharing":false,"start_at_sign_in":false})"), "Desk");
  ASSERT_TRUE(viewer);

  // The first computer makes the account; it shares once on it.
  ASSERT_EQ(ask(*host, std::string("step send-code ") + kEmail), "ok");
  ASSERT_EQ(ask(*host, "step code " + service_.code_for(kEmail).value_or("")), "ok");
  ASSERT_EQ(ask(*host, "wait-stage on-account"), "stage on-account");
  const std::string sharing = ask(*host, "wait-sharing");
  ASSERT_TRUE(sharing.starts_with("sharing ")) << sharing;

  // The second asks to join; each shows the same code, the user checks it
  // on both and answers on both.
  ASSERT_EQ(ask(*viewer, std::string("step send-code ") + kEmail), "ok");
  ASSERT_EQ(ask(*viewer, "step code " + service_.code_for(kEmail).value_or("")), "ok");
  ASSERT_EQ(ask(*viewer, "wait-stage waiting"), "stage waiting");
  host->send("wait-request");
  viewer->send("wait-answer");
  const std::string request = answer(*host);
  const std::string shown = answer(*viewer);
  ASSERT_TRUE(request.starts_with("request ")) << request;
  ASSERT_TRUE(shown.starts_with("answer ")) << shown;
  EXPECT_NE(shown.find("Studio"), std::string::npos) << shown;
  EXPECT_NE(request.find("Desk wants to join"), std::string::npos) << request;
  const std::string code = shown_code(request);
  ASSERT_FALSE(code.empty()) << request;
  EXPECT_EQ(shown_code(shown), code);
  const std::string responder = shown.substr(7, shown.find(' ', 7) - 7);
  const std::string request_id = request.substr(8, request.find(' ', 8) - 8);
  ASSERT_EQ(ask(*viewer, "step confirm " + responder), "ok");
  ASSERT_EQ(ask(*host, "step allow " + request_id), "ok");
  ASSERT_EQ(ask(*viewer, "wait-stage on-account"), "stage on-account");

  // The viewer lists the host's windows, this test's among them, and opens
  // it: a portal of the window's size that shows the stream's pictures.
  const std::string listed = ask(*viewer, std::string("wait-window ") + kSharedTitleText);
  ASSERT_TRUE(listed.starts_with("window key:")) << listed;
  std::istringstream words(listed.substr(7));
  std::string key;
  std::string id;
  std::string host_name;
  words >> key >> id >> host_name;
  EXPECT_EQ(id, std::to_string(reinterpret_cast<std::uintptr_t>(shared.window()) & 0xffffffffu));
  EXPECT_EQ(host_name, "Studio");
  ASSERT_EQ(ask(*viewer, "open " + key + " " + id), "portal 640x360");
  const std::string picture = ask(*viewer, "wait-picture");
  EXPECT_TRUE(picture.starts_with("picture ")) << picture;

  // Signing out drops viewing: the portal is gone and its thread ended.
  EXPECT_EQ(ask(*viewer, "sign-out"), "signed-out window-gone thread-ended");
  EXPECT_EQ(ask(*viewer, "wait-stage signed-out"), "stage signed-out");

  for (auto* computer : {&*host, &*viewer}) {
    EXPECT_EQ(ask(*computer, "quit"), "quitting");
    const std::string ended = answer(*computer);
    // Exit code 0, and no thread of the program's left (Wine's own may be).
    EXPECT_EQ(ended, "ended 0 0");
    EXPECT_EQ(computer->wait_exit(kAnswerPatience), 0);
  }
}

}  // namespace
}  // namespace pavrel::app::two_computers_test
