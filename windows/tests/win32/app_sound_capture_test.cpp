// Capturing an application's sound. The real activation is checked against
// the system's own answer (Wine 8 has no process loopback: there, its
// refusal and its text); the activation's
// other answers come from a scripted start and wait; and the capture stream
// runs for real on the fixture's capture endpoint (Wine accepts the loopback
// flag there), which records from a file of known samples.

#include "pavrel/windows/win32/app_sound_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/testing/win32/process_loopback_answer.hpp"
#include "pavrel/testing/win32/scripted_audio.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"

namespace pavrel::win::app_sound_capture_test {
namespace {

using testing::format_message;
using testing::ramp_value;

constexpr std::uint32_t kInputFrames = 48'000 * 10;

// The capture endpoint records this file: frame n holds ramp(n), -ramp(n).
// Written before any test asks Windows for a device, since the fixture
// opens it when Wine lists the devices.
class CaptureInput final : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string dir = testing::sound_dir();
    if (dir.empty()) return;
    std::vector<float> samples;
    samples.reserve(std::size_t{kInputFrames} * 2);
    for (std::uint32_t n = 0; n < kInputFrames; ++n) {
      samples.push_back(ramp_value(n));
      samples.push_back(-ramp_value(n));
    }
    std::ofstream out(dir + "/in.raw", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  }
};
const auto* const capture_input = ::testing::AddGlobalTestEnvironment(new CaptureInput);

std::string refused(HRESULT code) { return "Windows wouldn't share that app's sound: " + format_message(code); }

// The program's capture starts where the system's own activation (asked
// here) gives an audio client, and is refused with the system's reason
// where it refuses: Wine 8 answers "file not found".
TEST(AppSoundCapture, OpensWhereTheSystemSharesAProcessesSoundElseGivesItsRefusal) {
  const auto system = testing::system_process_loopback(GetCurrentProcessId());
  ASSERT_TRUE(system.has_value()) << "the system's own activation did not complete within 5 s";
  auto capture = AppSoundCapture::open(GetCurrentProcessId());
  if (SUCCEEDED(*system)) {
    EXPECT_TRUE(capture.has_value()) << "the system shares this process's sound, the program didn't: "
                                     << capture.error();
    return;
  }
  ASSERT_FALSE(capture.has_value()) << "a capture opened where the system refuses one";
  EXPECT_EQ(capture.error(), refused(*system));
}

TEST(AppSoundCapture, EachAnswerOfTheActivationHasItsText) {
  init_com();
  const struct {
    const char* name;
    HRESULT start;          // what starting the activation answers
    bool completes;         // the handler is called before the wait
    DWORD waited;           // what the wait answers
    HRESULT call;           // GetActivateResult's own answer
    HRESULT activation;     // the activation's result
    bool gives_interface;
    std::string expected;   // empty: an interface
  } cases[] = {
      {"refused at once", E_ACCESSDENIED, false, WAIT_OBJECT_0, S_OK, S_OK, false, refused(E_ACCESSDENIED)},
      {"no answer in 5 s", S_OK, false, WAIT_TIMEOUT, S_OK, S_OK, true,
       "Windows took too long to share that app's sound"},
      {"the result can't be read", S_OK, true, WAIT_OBJECT_0, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), S_OK, false,
       "Sound: " + format_message(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE))},
      {"activation failed", S_OK, true, WAIT_OBJECT_0, S_OK, E_ACCESSDENIED, false, refused(E_ACCESSDENIED)},
      {"no interface", S_OK, true, WAIT_OBJECT_0, S_OK, S_OK, false, "No audio client"},
      {"an interface", S_OK, true, WAIT_OBJECT_0, S_OK, S_OK, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedActivation given(S_OK, S_OK, nullptr);  // stands for the client
    testing::ScriptedActivation operation(c.call, c.activation, c.gives_interface ? given.unknown() : nullptr);
    std::wstring device;
    std::vector<std::uint8_t> blob;
    VARTYPE type = 0;
    DWORD asked_ms = 0;
    ActivationParts parts;
    parts.start = [&](LPCWSTR path, REFIID iid, PROPVARIANT* params, IActivateAudioInterfaceCompletionHandler* handler,
                      IActivateAudioInterfaceAsyncOperation** out) -> HRESULT {
      device = path;
      EXPECT_TRUE(iid == __uuidof(IAudioClient));
      type = params->vt;
      blob.assign(params->blob.pBlobData, params->blob.pBlobData + params->blob.cbSize);
      if (FAILED(c.start)) return c.start;
      operation.AddRef();
      *out = &operation;
      if (c.completes) {
        EXPECT_EQ(handler->ActivateCompleted(&operation), S_OK);
      }
      return c.start;
    };
    parts.wait = [&](HANDLE event, DWORD ms) {
      asked_ms = ms;
      if (c.waited == WAIT_OBJECT_0) {
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set by the handler";
      }
      return c.waited;
    };
    auto activated = activate_app_sound(4321, parts);
    if (c.expected.empty()) {
      ASSERT_TRUE(activated.has_value()) << activated.error();
      EXPECT_EQ(activated->get(), given.unknown());
    } else {
      ASSERT_FALSE(activated.has_value());
      EXPECT_EQ(activated.error(), c.expected);
    }
    EXPECT_EQ(device, L"VAD\\Process_Loopback");
    EXPECT_EQ(type, VT_BLOB);
    EXPECT_EQ(type, 65);
    const std::vector<std::uint8_t> params = {1, 0, 0, 0, 0xE1, 0x10, 0, 0, 0, 0, 0, 0};  // type 1, pid 4321, tree
    EXPECT_EQ(blob, params);
    if (SUCCEEDED(c.start)) {
      EXPECT_EQ(asked_ms, 5000u);
    }
    activated = std::unexpected(std::string());
    EXPECT_EQ(operation.references(), 1u) << "the operation is let go";
    EXPECT_EQ(given.references(), 1u) << "the interface is let go";
  }
}

TEST(AppSoundCapture, ACompletionAfterTheTimeOutFindsItsEventAlive) {
  init_com();
  IActivateAudioInterfaceCompletionHandler* kept = nullptr;
  HANDLE event = nullptr;
  ActivationParts parts;
  parts.start = [&](LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler* handler,
                    IActivateAudioInterfaceAsyncOperation**) {
    handler->AddRef();  // as Windows keeps it until it completes
    kept = handler;
    return S_OK;
  };
  parts.wait = [&](HANDLE waited_on, DWORD) {
    event = waited_on;
    return static_cast<DWORD>(WAIT_TIMEOUT);
  };
  auto activated = activate_app_sound(1, parts);
  ASSERT_FALSE(activated.has_value());
  EXPECT_EQ(activated.error(), "Windows took too long to share that app's sound");
  ASSERT_NE(kept, nullptr);
  // The caller has let go of its share of the event; the handler's is left.
  EXPECT_EQ(kept->ActivateCompleted(nullptr), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(kept->Release(), 0u);
}

TEST(AppSoundCapture, TheStreamJoinsTheFixturesPacketsInOrder) {
  if (testing::sound_dir().empty()) GTEST_SKIP() << "needs the fixture device (ALSA_CONFIG_PATH)";
  init_com();
  ComPtr<IMMDeviceEnumerator> enumerator;
  ASSERT_EQ(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                             reinterpret_cast<void**>(enumerator.out())),
            S_OK);
  ComPtr<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.out()), S_OK);
  ComPtr<IAudioClient> client;
  ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out())),
            S_OK);
  auto capture = AppSoundCapture::start(client.get());
  ASSERT_TRUE(capture.has_value()) << capture.error();

  std::vector<float> got;
  std::size_t largest = 0;
  int empty = 0;
  // The fixture records in real time: 48,000 frames is about a second. The
  // wait is bounded by the number of reads.
  for (int reads = 0; reads < 1000 && got.size() < 2u * 48'000; ++reads) {
    auto samples = (*capture)->read(std::chrono::milliseconds(10));
    if (!samples) {
      ++empty;
      continue;
    }
    EXPECT_FALSE(samples->empty());
    EXPECT_EQ(samples->size() % 2, 0u);
    largest = std::max(largest, samples->size() / 2);
    got.insert(got.end(), samples->begin(), samples->end());
  }
  ASSERT_GE(got.size(), 2u * 48'000);
  // The recording starts somewhere in the file and goes on frame by frame.
  const auto first = static_cast<std::uint32_t>(got[0] * float(1u << 20));
  for (std::size_t i = 0; i < got.size() / 2; ++i) {
    ASSERT_EQ(got[2 * i], ramp_value(first + static_cast<std::uint32_t>(i))) << "frame " << i;
    ASSERT_EQ(got[2 * i + 1], -ramp_value(first + static_cast<std::uint32_t>(i))) << "frame " << i;
  }
  RecordProperty("first_frame", static_cast<int>(first));
  RecordProperty("largest_read_frames", static_cast<int>(largest));
  std::cout << "first frame " << first << ", largest read " << largest << " frames, " << empty << " empty reads\n";
}

std::string sound(DWORD code) {
  const std::string text = format_message(code);
  return "Sound: " + (text.empty() ? hex_code(code) : text);
}

// The capture stream over a scripted client: each failing step has its
// "Sound: " text, and nothing it took stays held or open.
TEST(AppSoundCapture, EachFailingStepOfTheStreamHasItsTextAndLeavesNothingOpen) {
  init_com();
  using Script = std::function<void(testing::ScriptedAudioClient&, testing::EventMaker&)>;
  struct Case {
    const char* what;
    Script script;
    std::string expected;
  } const cases[] = {
      {"the activated interface is no audio client",
       [](testing::ScriptedAudioClient& c, testing::EventMaker&) { c.refuse(__uuidof(IAudioClient)); },
       sound(static_cast<DWORD>(E_NOINTERFACE))},
      {"initialisation", [](testing::ScriptedAudioClient& c, testing::EventMaker&) { c.script.initialize = E_OUTOFMEMORY; },
       sound(static_cast<DWORD>(E_OUTOFMEMORY))},
      {"the capture event", [](testing::ScriptedAudioClient&, testing::EventMaker& e) { e.fail_at = 1; },
       sound(ERROR_NOT_ENOUGH_MEMORY)},
      {"the event handle", [](testing::ScriptedAudioClient& c, testing::EventMaker&) { c.script.event_handle = E_HANDLE; },
       sound(static_cast<DWORD>(E_HANDLE))},
      {"the capture service",
       [](testing::ScriptedAudioClient& c, testing::EventMaker&) { c.script.service = E_ACCESSDENIED; },
       sound(static_cast<DWORD>(E_ACCESSDENIED))},
      {"the start", [](testing::ScriptedAudioClient& c, testing::EventMaker&) { c.script.start = E_FAIL; },
       sound(static_cast<DWORD>(E_FAIL))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AudioLog log;
    testing::ScriptedAudioClient client(log, "client");
    testing::EventMaker events;
    c.script(client, events);
    auto capture = AppSoundCapture::start(client.unknown(), events.maker());
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error(), c.expected);
    EXPECT_EQ(client.references(), 1u) << "the client is let go";
    EXPECT_EQ(client.capture.references(), 1u) << "the capture service is let go";
    EXPECT_EQ(events.left_open(), 0u) << "the event is closed";
    EXPECT_FALSE(log.has("client stop")) << "nothing was started";
  }
}

TEST(AppSoundCapture, AStartedStreamAsksForItsFormatAndGivesEverythingBack) {
  init_com();
  testing::AudioLog log;
  testing::ScriptedAudioClient client(log, "client");
  testing::EventMaker events;
  {
    auto capture = AppSoundCapture::start(client.unknown(), events.maker());
    ASSERT_TRUE(capture.has_value()) << capture.error();
    EXPECT_EQ(client.flags, DWORD{AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_LOOPBACK |
                                  AUDCLNT_STREAMFLAGS_EVENTCALLBACK});
    EXPECT_EQ(client.duration, 200'000) << "20 ms";
    EXPECT_EQ(client.format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(client.format.nChannels, 2);
    EXPECT_EQ(client.format.nSamplesPerSec, 48'000u);
    EXPECT_EQ(client.format.nAvgBytesPerSec, 384'000u);
    EXPECT_EQ(client.format.nBlockAlign, 8);
    EXPECT_EQ(client.format.wBitsPerSample, 32);
    EXPECT_EQ(client.format.cbSize, 0);
    EXPECT_EQ(events.manual_resets, std::vector<bool>{false}) << "an auto-reset event";
    EXPECT_NE(client.event, nullptr);
    EXPECT_EQ((*capture)->read(std::chrono::milliseconds(0)), std::nullopt) << "nothing signalled";
  }
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"client initialize", "client start", "client stop"}));
  EXPECT_EQ(client.references(), 1u);
  EXPECT_EQ(client.capture.references(), 1u);
  EXPECT_EQ(events.left_open(), 0u);
}

// The stream's Stop is ignored when it fails, and so is what it leaves: a
// later failure on the thread, of an object that records descriptions,
// shows its own text.
TEST(AppSoundCapture, AStopThatFailsLeavesNothingForTheNextFailure) {
  init_com();
  testing::AudioLog log;
  testing::ScriptedAudioClient client(log, "client");
  client.script.stop = AUDCLNT_E_NOT_INITIALIZED;
  client.script.stop_description = L"The stream was stopped already.";
  {
    auto capture = AppSoundCapture::start(client.unknown());
    ASSERT_TRUE(capture.has_value()) << capture.error();
  }
  EXPECT_TRUE(log.has("client stop"));
  EXPECT_EQ(client.references(), 1u);

  testing::ScriptedAudioClient next(log, "next");
  next.records_errors_for = {__uuidof(IAudioClient)};
  next.script.initialize = E_OUTOFMEMORY;
  auto refused = AppSoundCapture::start(next.unknown());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), sound(static_cast<DWORD>(E_OUTOFMEMORY)));
}

// A failed call of the drain is ignored, and so is the description it
// left: the next failure on the thread can't show it as its own.
TEST(AppSoundCapture, AReadThatFailsWhileDrainingAnswersNoneAndTheStreamGoesOn) {
  init_com();
  testing::AudioLog log;
  testing::ScriptedAudioClient client(log, "client");
  client.capture.description = L"The stream was invalidated.";
  auto capture = AppSoundCapture::start(client.unknown());
  ASSERT_TRUE(capture.has_value()) << capture.error();
  struct Step {
    const char* what;
    HRESULT packet_fails, buffer_fails, release_fails;
    std::optional<std::vector<float>> expected;
    std::vector<UINT32> released;  // the buffers given back
  } const steps[] = {
      {"the packet size", E_FAIL, S_OK, S_OK, std::nullopt, {}},
      {"the buffer", S_OK, AUDCLNT_E_BUFFER_ERROR, S_OK, std::nullopt, {}},
      {"giving the buffer back", S_OK, S_OK, AUDCLNT_E_INVALID_SIZE, std::nullopt, {3}},
      {"a packet read", S_OK, S_OK, S_OK, std::vector<float>(2 * 3, 0.25F), {3}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    client.capture.packet_frames = 3;
    client.capture.packet_fails = step.packet_fails;
    client.capture.buffer_fails = step.buffer_fails;
    client.capture.release_fails = step.release_fails;
    client.capture.released.clear();
    ASSERT_TRUE(SetEvent(client.event));
    EXPECT_EQ((*capture)->read(std::chrono::milliseconds(0)), step.expected);
    EXPECT_EQ(client.capture.released, step.released);
    EXPECT_FALSE(testing::take_error_description()) << "no description is left for a later failure";
  }
}

// Started without an operation to ask: no client can come of it.
TEST(AppSoundCapture, AnActivationWithoutItsOperationHasNoClient) {
  init_com();
  ActivationParts parts;
  parts.start = [](LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler* handler,
                   IActivateAudioInterfaceAsyncOperation**) { return handler->ActivateCompleted(nullptr); };
  auto activated = activate_app_sound(5, parts);
  ASSERT_FALSE(activated.has_value());
  EXPECT_EQ(activated.error(), "No audio client");
}

TEST(AppSoundCapture, EachEventOfAnOpeningThatCantBeMadeHasItsText) {
  init_com();
  struct Case {
    const char* what;
    int fail_at;
  } const cases[] = {{"the activation's event", 1}, {"the capture's event", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AudioLog log;
    testing::ScriptedAudioClient client(log, "client");
    testing::ScriptedActivation operation(S_OK, S_OK, client.unknown());
    testing::EventMaker events;
    events.fail_at = c.fail_at;
    ActivationParts parts;
    parts.make_event = events.maker();
    parts.start = [&](LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler* handler,
                      IActivateAudioInterfaceAsyncOperation** out) -> HRESULT {
      operation.AddRef();
      *out = &operation;
      return handler->ActivateCompleted(&operation);
    };
    auto capture = AppSoundCapture::open(77, parts);
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error(), sound(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(events.manual_resets.size(), static_cast<std::size_t>(c.fail_at));
    EXPECT_TRUE(events.manual_resets.front()) << "the activation's event is manual-reset";
    EXPECT_EQ(events.left_open(), 0u);
    EXPECT_EQ(operation.references(), 1u);
    EXPECT_EQ(client.references(), 1u);
  }
}

}  // namespace
}  // namespace pavrel::win::app_sound_capture_test
