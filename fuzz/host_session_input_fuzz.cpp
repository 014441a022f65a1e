// Arbitrary bytes as what a viewer sends after its hello, handed to a running
// host session whose file folders are a fresh temporary folder. Every frame
// the session queues for the viewer must be a control message that decodes;
// the session must end on Closed; and however the
// transfers went, nothing stays promised and no partial file is left.
//
// The first byte scripts the platform: bit 0 locked, bits 1 to 6 the id of
// a window to find, bit 7 the mode. In the plain mode the rest is cut into
// frames as the host's reader cuts them. In the transfer mode the rest is a
// script of offers, file bytes, ends with right or wrong hashes, lock
// changes and clipboard texts, so that transfers get far.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/core/host/host_reader.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace {

using namespace pavrel;
namespace fs = std::filesystem;

// Names that try the receiver's safety: folders, devices, duplicates.
const char* const kNames[] = {"a.txt", "..\\..\\evil.txt", "../up.bin", "CON", "", "a.txt", "x\xff.bin", "dir/",
                              "\xe2\x80\xaetxt.exe", "con.txt.", "  .", "b"};

SessionInput message(ControlMessage m) { return SessionInput::Message{std::move(m)}; }

std::string hex_of(Sha256& state) { return finish_sha256_text(state); }

// Turns the script into inbox items, each in the read budget as the reader
// would post it. Lock changes are planned by the count of lock checks, so
// that a run is the same every time.
void run_script(const std::uint8_t* data, std::size_t size, const Sender<SessionInput>& inbox,
                testing::ScriptedPlatform& platform, ReadBudget& budget, std::vector<bool>& lock_plan) {
  const auto post = [&](SessionInput input) {
    const auto* file = input.get_if<SessionInput::FileData>();
    budget.take(file != nullptr ? file->bytes.size() : 0);
    inbox.send(std::move(input));
  };
  Sha256 hash;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    switch (next() % 8) {
      case 0: {
        FileOffer offer;
        const std::size_t count = next() % 5;
        offer.destination = (next() & 1) != 0 ? FileDestination::clipboard : FileDestination::downloads;
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t pick = next();
          const std::int64_t sizes[] = {0, 1, 3, 64, -1, 21'474'836'480, std::int64_t{1} << 62};
          offer.files.push_back(OfferedFile{kNames[pick % std::size(kNames)], (pick & 0x80) != 0
                                                                                 ? sizes[next() % std::size(sizes)]
                                                                                 : std::int64_t{next() % 8}});
        }
        hash.reset();
        post(message(ControlMessage::FileOffer{std::move(offer)}));
        break;
      }
      case 1:
      case 2: {
        const std::size_t n = next() % 9;
        Bytes bytes;
        for (std::size_t i = 0; i < n && at < size; ++i) bytes.push_back(next());
        hash.update(bytes);
        post(SessionInput::FileData{std::move(bytes)});
        break;
      }
      case 3:
        post(message(ControlMessage::FileEnd{hex_of(hash)}));
        break;
      case 4:
        (void)hex_of(hash);
        post(message(ControlMessage::FileEnd{std::string(next() % 3 == 0 ? "" : "00")}));
        break;
      case 5: {
        const std::uint8_t bits = next();
        for (int i = 0; i < 8; ++i) lock_plan.push_back(((bits >> i) & 1) != 0);
        break;
      }
      case 6: {
        ClipboardPayload payload;
        payload.text = std::string(next() % 4, 'c');
        post(message(ControlMessage::Clipboard{std::move(payload)}));
        break;
      }
      default: {
        const std::uint8_t pick = next();
        platform.set_free_space((pick & 1) != 0 ? std::optional<std::uint64_t>(pick * 10'000'000ull) : std::nullopt);
        platform.fail_put_files((pick & 2) != 0 ? std::optional<std::string>("busy") : std::nullopt);
        platform.fail_marking((pick & 4) != 0 ? std::optional<IoError>(IoError{IoKind::Other, "no", std::nullopt})
                                              : std::nullopt);
        break;
      }
    }
  }
}

// A partial file left anywhere in the tree.
bool partial_left(const fs::path& root) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
    if (is_partial_file_name(entry.path().filename().string())) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (sodium_init() < 0) std::abort();
  auto clock = std::make_shared<ManualClock>();
  auto platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  platform->set_locked((data[0] & 1) != 0);
  RemoteWindow window;
  window.id = (data[0] >> 1) & 0x3f;
  platform->set_windows({window});
  const bool transfers = (data[0] & 0x80) != 0;

  std::uint8_t random[8];
  randombytes_buf(random, sizeof random);
  std::string name = "pavrel-fuzz-";
  for (std::uint8_t b : random) name += "0123456789abcdef"[b & 0x0f];
  const fs::path root = fs::temp_directory_path() / name;
  const FileFolders folders{root / "Downloads", root / "Pasted", root / "Offered"};
  fs::create_directories(folders.downloads);
  platform->set_file_folders(folders);

  HostOptions options;
  options.clock = clock;
  auto shared = std::make_shared<HostShared>();
  auto [writer, written] = pavrel::testing::unbounded_writer_queue();
  auto [inbox, received] = make_channel<SessionInput>();
  // Room for every input the run can hold, whose bytes are far below the
  // limit: everything is queued before the session runs on this thread.
  auto budget = std::make_shared<ReadBudget>(Held{size, kReadBudgetLimit});

  std::vector<bool> lock_plan;
  std::size_t checks = 0;
  platform->set_on_call([&, raw = platform.get()](std::string_view op) {
    if (op == "is_locked" && checks < lock_plan.size()) raw->set_locked(lock_plan[checks++]);
  });

  // Everything is queued before the session runs on this thread, and the run
  // is the same every time.
  if (transfers) {
    run_script(data + 1, size - 1, inbox, *platform, *budget, lock_plan);
  } else {
    Bytes buffer(data + 1, data + size);
    for (;;) {
      auto decoded = decode_frame(buffer);
      if (!decoded || std::holds_alternative<NeedMore>(*decoded)) break;
      auto frame = std::move(std::get<Frame>(*decoded));
      const std::size_t bytes = frame.payload.size();
      auto input = host_input_from_frame(std::move(frame));
      if (!input) continue;
      budget->take(bytes);
      if (!inbox.send(std::move(*input))) std::abort();
    }
  }
  inbox.send(SessionInput::Closed{});
  {
    HostSession session = HostSession::create(writer, inbox, platform, options, false);
    session.set_computer_name("Desk");
    session.set_read_budget(budget);
    session.set_shared(shared);
    auto outcome = session.run(std::move(received));
    if (outcome) std::abort();  // only a notice ends with a text, and none is sent
    session.close(std::move(outcome));
  }
  platform->set_on_call(nullptr);
  budget->close();
  // A window list starts an icon worker of its own that holds the writer and
  // the platform; it ends on its own, and the checks wait for it so that its
  // frames are seen and nothing it holds outlives the run.
  { const WriterSender dropped = std::move(writer); }
  std::vector<WriterItem> items;
  while (auto item = written.recv()) items.push_back(std::move(*item));
  while (platform.use_count() > 1) std::this_thread::yield();

  // The session is gone with whatever it was receiving.
  if (*shared->promised.lock() != 0) std::abort();
  if (budget->queued() != Held{}) std::abort();
  if (partial_left(root)) std::abort();
  std::error_code ignored;
  fs::remove_all(root, ignored);

  bool closed = false;
  for (auto& item : items) {
    if (closed) std::abort();  // nothing after the close item
    auto& value = item.value();
    if (std::holds_alternative<WriterItem::Close>(value)) {
      closed = true;
      continue;
    }
    const Bytes* frame = frame_of(item);
    if (frame == nullptr) std::abort();
    Bytes bytes = *frame;
    auto cut = decode_frame(bytes);
    if (!cut || !std::holds_alternative<Frame>(*cut) || !bytes.empty()) std::abort();
    const auto& f = std::get<Frame>(*cut);
    if (f.kind != static_cast<std::uint8_t>(FrameKind::Control)) std::abort();
    if (!decode_control_message(f.payload)) std::abort();
  }
  if (!closed) std::abort();
  return 0;
}
