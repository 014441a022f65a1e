// The receiving loop of a bring, fed by a peer that sends whatever the input
// says: offers of any sizes and names, chunks, file ends with any hash,
// failures and the end of the transfer, into a temporary folder. Whatever
// arrives, nothing is created outside the folder, and no file remains
// unless the result is Done.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"

namespace fs = std::filesystem;
using pavrel::ControlMessage;

namespace {

using pavrel::fuzz::Input;
using pavrel::sha256_text;

const fs::path& outer() { return pavrel::fuzz::scratch_folder("transfer"); }

// Items straight from the input; what the receiver sends back is dropped.
class FuzzPeer final : public pavrel::TransferPeer {
 public:
  explicit FuzzPeer(Input& input) : input_(input) {}

  pavrel::TransferItem next() override {
    if (input_.empty()) return pavrel::TransferResult::Failed{"The connection was lost."};
    switch (input_.byte() % 8) {
      case 0: {
        pavrel::FileOffer offer;
        const int count = input_.byte() % 4;
        for (int i = 0; i < count; ++i) {
          pavrel::OfferedFile file;
          file.name = input_.bytes(input_.byte() % 24);
          // Small sizes mostly, any size sometimes.
          const std::uint8_t kind = input_.byte();
          if (kind < 200) {
            file.size = kind % 64;
          } else {
            std::int64_t size = 0;
            for (int b = 0; b < 8; ++b) size = (size << 8) | input_.byte();
            file.size = size;
          }
          offer.files.push_back(std::move(file));
        }
        return ControlMessage(ControlMessage::FileOffer{std::move(offer)});
      }
      case 1:
      case 2: {
        const std::string chunk = input_.bytes(input_.byte() % 64);
        last_ += chunk;
        return pavrel::Bytes(chunk.begin(), chunk.end());
      }
      case 3: {
        // Mostly the right hash of what came since the last end.
        std::string hash = input_.byte() % 4 == 0 ? input_.bytes(64) : sha256_text(last_);
        last_.clear();
        return ControlMessage(ControlMessage::FileEnd{std::move(hash)});
      }
      case 4:
        return ControlMessage(ControlMessage::FileFailed{input_.bytes(8)});
      case 5:
        return pavrel::TransferResult::Stopped{};
      case 6:
        return ControlMessage(ControlMessage::FileRefused{input_.bytes(8)});
      default:
        return ControlMessage(ControlMessage::FileWaiting{input_.bytes(8)});
    }
  }
  void send(const ControlMessage&) override {}

 private:
  Input& input_;
  std::string last_;
};

std::size_t files_below(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ignored;
  if (!fs::exists(folder, ignored)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sodium_init() < 0) std::abort();
  const fs::path target = outer() / "target";
  Input input(data, size);
  FuzzPeer peer(input);
  const pavrel::MarkDownloaded mark = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  const pavrel::TransferResult result = pavrel::receive_offer(peer, target, 4096, mark, nullptr);

  // Nothing beside the target folder.
  for (const auto& entry : fs::directory_iterator(outer())) {
    if (entry.path() != target) std::abort();
  }
  const auto* done = result.get_if<pavrel::TransferResult::Done>();
  if (done == nullptr && files_below(target) != 0) std::abort();
  if (done != nullptr) {
    if (files_below(target) != done->paths.size()) std::abort();
    for (const auto& path : done->paths) {
      if (path.parent_path() != target) std::abort();
    }
  }
  std::error_code ignored;
  fs::remove_all(target, ignored);
  return 0;
}
