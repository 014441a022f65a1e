// Arbitrary offers, chunks and finishes against a real temporary folder.
// Whatever arrives: every visible file holds exactly the bytes that were
// offered and hashed for it, at most one hidden temporary file exists at a
// time, none is left once the receiver is gone, and nothing is written
// outside the folder.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/os/files.hpp"

namespace fs = std::filesystem;

namespace {

using pavrel::sha256_text;

const fs::path& outer() { return pavrel::fuzz::scratch_folder("receiver"); }

struct Seen {
  std::vector<std::string> partial;
  std::map<std::string, std::string> visible;  // name → bytes
};

Seen look(const fs::path& folder) {
  Seen seen;
  auto entries = pavrel::os::system_file_calls().list_folder(folder);
  if (!entries) std::abort();
  for (const auto& entry : *entries) {
    if (!entry.name) std::abort();
    if (pavrel::is_partial_file_name(*entry.name)) {
      seen.partial.push_back(*entry.name);
      continue;
    }
    auto bytes = pavrel::os::read_file(entry.path);
    if (!bytes) std::abort();
    seen.visible[*entry.name] = std::string(bytes->begin(), bytes->end());
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path inbox = outer() / "inbox";
  std::error_code ignored;
  fs::create_directories(inbox);
  for (const auto& entry : fs::directory_iterator(inbox)) fs::remove_all(entry.path(), ignored);

  pavrel::fuzz::Input in(data, size);
  std::vector<pavrel::OfferedFile> offered;
  const int count = in.byte() % 5;
  for (int i = 0; i < count; ++i) {
    std::string name = in.bytes(in.byte() % 24);
    const auto file_size = static_cast<std::int8_t>(in.byte());
    offered.push_back({std::move(name), file_size});
  }

  std::map<std::string, std::string> kept;  // what must be visible, name → bytes
  {
    pavrel::FileReceiver receiver(inbox, "Downloads", offered);
    std::string sent;  // bytes given for the current file since its start
    while (!in.empty()) {
      const std::uint8_t op = in.byte();
      if ((op & 3) != 3) {
        const std::string chunk = in.bytes(op >> 2);
        auto written =
            receiver.write_chunk(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        if (written) {
          sent += chunk;
        } else {
          sent.clear();  // the temporary file went with the failure
        }
      } else {
        std::string hash;
        switch ((op >> 2) & 3) {
          case 0: hash = sha256_text(sent); break;
          case 1:
            hash = sha256_text(sent);
            for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
          case 2: hash = in.bytes(64); break;
          default: hash = sha256_text(in.bytes(in.byte() % 8)); break;
        }
        const bool mark_fails = (op & 0x10) != 0;
        const std::size_t index = receiver.index();
        auto result = receiver.finish_file(hash, [&](const fs::path& path) -> std::expected<void, std::string> {
          if (path.parent_path() != inbox) std::abort();
          if (mark_fails) return std::unexpected(std::string("refused"));
          return {};
        });
        if (result) {
          // Kept: exactly the offered size, and the hash it came with.
          if (index >= offered.size()) std::abort();
          const std::int64_t want = offered[index].size < 0 ? 0 : offered[index].size;
          if (static_cast<std::int64_t>(sent.size()) != want) std::abort();
          if (hash.size() != 64) std::abort();
          std::string lower = hash;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (lower != sha256_text(sent)) std::abort();
          if (result->path.parent_path() != inbox) std::abort();
          if (result->path.filename() != fs::path(std::u8string(result->name.begin(), result->name.end()))) {
            std::abort();
          }
          if (result->last != (index + 1 == offered.size())) std::abort();
          if (kept.count(result->name) != 0) std::abort();  // never replaced
          kept[result->name] = sent;
        } else if (mark_fails == false && index < offered.size() &&
                   static_cast<std::int64_t>(sent.size()) == (offered[index].size < 0 ? 0 : offered[index].size) &&
                   (op >> 2 & 3) < 2) {
          std::abort();  // a whole file with its right hash must be kept
        }
        sent.clear();
      }
      const Seen seen = look(inbox);
      if (seen.partial.size() > 1) std::abort();
      if (seen.visible != kept) std::abort();
    }
  }
  const Seen after = look(inbox);
  if (!after.partial.empty() || after.visible != kept) std::abort();
  // Nothing beside the folder.
  std::size_t outside = 0;
  for (const auto& entry : fs::directory_iterator(outer())) {
    if (entry.path().filename() != "inbox") ++outside;
  }
  if (outside != 0) std::abort();
  return 0;
}
