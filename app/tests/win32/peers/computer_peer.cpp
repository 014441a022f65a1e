// One computer of the two-computer test: the program as pavrel.exe composes
// it, in a process of its own, driven by the test through its standard
// input and output, one line each way per step. Everything the test asks
// for goes through the command bodies the pages call; what it waits for is
// read back from them (and, for the portal, from the window it painted).
//
//   computer_peer <host|viewer> <LOCALAPPDATA> <service URL> <name> <H.264 folder>
//
// The host's composition takes the Windows backend with a scripted capture
// and an encoder that gives the stream made by the test (Wine has neither);
// the viewer reports no addresses of its own, since on one machine the
// host's addresses are its own too and would never be probed. Both are
// otherwise the program's own parts. The last line, after the program's
// end, is "ended <code> <threads of the program left besides the main one>".

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_command_bodies.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/app/win32/program.hpp"
#include "pavrel/app/win32/windows_parts.hpp"
#include "pavrel/core/pixels.hpp"
#include "pavrel/testing/h264_stream.hpp"
#include "pavrel/testing/win32/own_threads.hpp"
#include "pavrel/testing/win32/streamed_backend.hpp"
#include "pavrel/testing/win32/window_shot.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/dns_api.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pavrel;
using namespace pavrel::app;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;

struct Peer {
  bool host = false;
  std::filesystem::path local;
  std::string service;
  std::string name;
  std::filesystem::path stream_folder;
};

std::wstring wide(const std::string& text) {
  const std::u16string units = win::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

void answer(const std::string& line) { std::cout << line << std::endl; }

// The other computer reaches this one only through the account service,
// which the worker asks on its passes, and viewing finds hosts only when
// the picker asks, as its page does every second: the app is woken and
// asked again every 100 ms, for at most a minute.
bool poll(App& app, const std::function<bool()>& ready) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    app.wake();
    std::this_thread::sleep_for(100ms);
  }
}

nlohmann::ordered_json result_of(const CommandAnswer& answered) {
  return answered ? *answered : nlohmann::ordered_json(nullptr);
}

std::string account_stage(CommandBodies& bodies) {
  auto status = result_of(bodies.status());
  if (!status.is_object() || !status["account"].is_object()) return "none";
  return status["account"]["stage"].get<std::string>();
}

HWND own_portal() {
  struct Search {
    DWORD process = GetCurrentProcessId();
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (process == s->process && std::wstring(name) == L"PavrelPortal") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The reference pictures ffmpeg decoded from the stream, as BGRA.
std::vector<Bytes> reference_pictures(const std::filesystem::path& folder) {
  const auto raw = win::testing::read_file(folder / "reference.nv12");
  const std::size_t luma = std::size_t{kWidth} * kHeight;
  const std::size_t frame = luma * 3 / 2;
  std::vector<Bytes> pictures;
  if (!raw) return pictures;
  for (std::size_t at = 0; at + frame <= raw->size(); at += frame) {
    const std::span<const std::uint8_t> nv12(raw->data() + at, frame);
    Bytes bgra;
    if (nv12_to_bgra(bgra, kWidth, kHeight, nv12.first(luma), kWidth, nv12.subspan(luma), kWidth)) {
      pictures.push_back(std::move(bgra));
    }
  }
  return pictures;
}

// Client pixels that differ from the picture by more than 1 in a colour.
std::size_t differing(const win::testing::WindowShot& shot, const Bytes& picture) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i + 3 < picture.size() && i + 3 < shot.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int{shot.pixels[i + c]} - int{picture[i + c]}) > 1) {
        ++wrong;
        break;
      }
    }
  }
  return wrong;
}

// Reads the portal back until it shows one of the reference pictures whole;
// gives that picture's number, or the fewest differing pixels seen.
std::string painted_picture(HWND portal, const std::vector<Bytes>& pictures) {
  std::size_t fewest = SIZE_MAX;
  // What the window shows is painted on the portals' thread, which tells no
  // one when; read back every 50 ms, for at most half a minute.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    RedrawWindow(portal, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const win::testing::WindowShot shot(portal, kWidth, kHeight);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const std::size_t wrong = differing(shot, pictures[i]);
      if (wrong == 0) return "picture " + std::to_string(i);
      fewest = std::min(fewest, wrong);
    }
    std::this_thread::sleep_for(50ms);
  }
  return "no-picture " + std::to_string(fewest);
}

// One step of the test; false once the program was asked to quit.
bool run_step(const Peer& peer, App& app, CommandBodies& bodies, const std::string& line, HWND& portal) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "step") {
    std::string name;
    std::string value;
    words >> name;
    std::getline(words >> std::ws, value);
    const CommandAnswer done = bodies.account_step(name, value, false);
    answer(done ? "ok" : "error " + done.error());
  } else if (verb == "wait-stage") {
    std::string wanted;
    words >> wanted;
    const bool reached = poll(app, [&] { return account_stage(bodies) == wanted; });
    answer(reached ? "stage " + wanted : "stage still " + account_stage(bodies));
  } else if (verb == "wait-sharing") {
    std::string reachable;
    poll(app, [&] {
      auto status = result_of(bodies.status());
      if (!status.is_object() || !status["reachable"].is_string()) return false;
      reachable = status["reachable"].get<std::string>();
      return true;
    });
    answer(reachable.empty() ? "not-sharing" : "sharing " + reachable);
  } else if (verb == "wait-request") {
    nlohmann::ordered_json prompt;
    poll(app, [&] { return (prompt = result_of(bodies.join_request())).is_object(); });
    answer(prompt.is_object() ? "request " + prompt["id"].get<std::string>() + " " + prompt["line"].get<std::string>()
                              : "no-request");
  } else if (verb == "wait-answer") {
    nlohmann::ordered_json shown;
    poll(app, [&] {
      auto status = result_of(bodies.status());
      if (!status.is_object() || !status["account"].is_object()) return false;
      const auto& answers = status["account"]["answers"];
      if (!answers.is_array() || answers.empty() || !answers[0]["can_confirm"].get<bool>()) return false;
      shown = answers[0];
      return true;
    });
    answer(shown.is_object() ? "answer " + shown["sign"].get<std::string>() + " " + shown["line"].get<std::string>()
                             : "no-answer");
  } else if (verb == "wait-window") {
    std::string title;
    std::getline(words >> std::ws, title);
    std::string found;
    poll(app, [&] {
      auto state = result_of(bodies.picker_state());
      if (!state.is_object()) return false;
      for (const auto& host : state["hosts"]) {
        for (const auto& window : host["windows"]) {
          if (window["title"] == title) {
            found = host["key"].get<std::string>() + " " + std::to_string(window["id"].get<std::uint32_t>()) + " " +
                    host["name"].get<std::string>();
            return true;
          }
        }
      }
      return false;
    });
    answer(found.empty() ? "no-window" : "window " + found);
  } else if (verb == "open") {
    std::string key;
    std::uint32_t id = 0;
    words >> key >> id;
    const CommandAnswer opened = bodies.open_window(key, id);
    if (!opened) {
      answer("error " + opened.error());
      return true;
    }
    // The portal is made on the portals' thread, which reports nothing back.
    poll(app, [&] { return (portal = own_portal()) != nullptr; });
    RECT client{};
    if (portal != nullptr) GetClientRect(portal, &client);
    answer(portal == nullptr ? "no-portal"
                             : "portal " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  } else if (verb == "wait-picture") {
    answer(portal == nullptr ? "no-portal" : painted_picture(portal, reference_pictures(peer.stream_folder)));
  } else if (verb == "sign-out") {
    DWORD thread_id = portal != nullptr ? GetWindowThreadProcessId(portal, nullptr) : 0;
    HANDLE portals_thread = thread_id != 0 ? OpenThread(SYNCHRONIZE, FALSE, thread_id) : nullptr;
    const CommandAnswer done = bodies.account_step("sign-out", std::nullopt, std::nullopt);
    // The step drops viewing before it answers: by now the portals' thread
    // has ended and been joined.
    const bool window_gone = portal != nullptr && !IsWindow(portal);
    const bool thread_ended = portals_thread != nullptr && WaitForSingleObject(portals_thread, 0) == WAIT_OBJECT_0;
    if (portals_thread != nullptr) CloseHandle(portals_thread);
    answer(std::string(done ? "signed-out" : "error " + done.error()) + (window_gone ? " window-gone" : " window-kept") +
           (thread_ended ? " thread-ended" : " thread-running"));
  } else if (verb == "quit") {
    (void)bodies.quit_app();
    answer("quitting");
    return false;
  } else {
    answer("unknown " + verb);
  }
  return true;
}

void drive(const Peer& peer, std::shared_ptr<App> app) {
  std::shared_ptr<CommandBodies> bodies = make_app_command_bodies(app);
  HWND portal = nullptr;
  answer("started");
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!run_step(peer, *app, *bodies, line, portal)) return;
  }
  // The test went away without a quit: the program ends all the same.
  (void)bodies->quit_app();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "computer_peer <host|viewer> <LOCALAPPDATA> <service URL> <name> <H.264 folder>\n";
    return 2;
  }
  const Peer peer{std::string(argv[1]) == "host", argv[2], argv[3], argv[4], argv[5]};
  // As pavrel.exe: the web views' apartment on the thread that runs the loop.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetEnvironmentVariableW(L"LOCALAPPDATA", peer.local.wstring().c_str());
  SetEnvironmentVariableW(L"PAVREL_SERVICE_URL", wide(peer.service).c_str());

  StartParts start = win32::windows_start_parts(win::system_dns_api());
  start.computer_name = [name = peer.name] { return name; };
  SharingParts sharing = win32::windows_sharing_parts(win::system_dns_api());
  if (peer.host) {
    const auto stream = win::testing::read_file(peer.stream_folder / "stream.h264").value_or(Bytes());
    sharing.make_backend = [units = win::testing::access_units(stream)](const std::string& name,
                                                                        const std::string& machine_id) {
      return win::testing::make_streamed_backend(name, machine_id, {units, kWidth, kHeight});
    };
  } else {
    sharing.reachable_addresses = [] { return std::vector<std::string>{}; };
  }

  std::thread driver;
  const int code = win32::run_composed({"pavrel.exe", "--background"}, start, std::move(sharing),
                                       [&](const std::shared_ptr<App>& app) { driver = std::thread(drive, peer, app); });
  if (driver.joinable()) driver.join();
  // Every thread the program started is joined by now.
  answer("ended " + std::to_string(code) + " " + std::to_string(win::testing::own_threads_besides_this_one()));
  return code;
}
