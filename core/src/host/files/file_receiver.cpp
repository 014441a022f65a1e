#include "pavrel/core/host/files/file_receiver.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/base/utf8.hpp"
#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/host/files/file_names.hpp"
#include "pavrel/core/uuid.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"

namespace pavrel {

namespace fs = std::filesystem;

// Writes each chunk on a thread of its own while the caller hashes the same
// chunk: one after the other, hashing and writing were the slowest step of
// a large file's arrival. The hash is the longer of the two, so the caller
// seldom waits, and the writer's wake-up is hidden behind it. The caller
// waits for the write before it lets the chunk go.
class WriteBeside {
  using Chunk = std::span<const std::uint8_t>;
  using Written = std::expected<void, IoError>;

 public:
  // The writer beside the hash, or the system's words when it has no thread
  // for it: the file then fails as a write that failed does.
  static std::expected<std::unique_ptr<WriteBeside>, IoError> start(os::NewFile& file) {
    std::unique_ptr<WriteBeside> beside(new WriteBeside(make_channel<Chunk>(), make_channel<Written>()));
    auto thread = try_start_thread(run, std::ref(file), std::move(*beside->chunks_receiver_),
                                   std::move(*beside->written_sender_));
    beside->chunks_receiver_.reset();
    beside->written_sender_.reset();
    if (!thread) return std::unexpected(std::move(thread.error()));
    beside->thread_ = std::move(*thread);
    return beside;
  }
  ~WriteBeside() {
    chunks_.close();
    if (thread_.joinable()) thread_.join();
  }
  WriteBeside(const WriteBeside&) = delete;
  WriteBeside& operator=(const WriteBeside&) = delete;

  void start(Chunk bytes) { (void)chunks_.send(bytes); }
  // Until the bytes given last are written: only then may they go.
  Written wait() {
    auto written = written_.recv();
    if (!written) return std::unexpected(IoError{IoKind::Other, "the writing thread ended", std::nullopt});
    return *written;
  }

 private:
  WriteBeside(std::pair<Sender<Chunk>, Receiver<Chunk>> chunks, std::pair<Sender<Written>, Receiver<Written>> written)
      : chunks_(std::move(chunks.first)),
        written_(std::move(written.second)),
        chunks_receiver_(std::move(chunks.second)),
        written_sender_(std::move(written.first)) {}

  static void run(os::NewFile& file, Receiver<Chunk> chunks, Sender<Written> written) {
    while (auto chunk = chunks.recv()) (void)written.send(file.write_all(*chunk));
  }

  Sender<Chunk> chunks_;
  Receiver<Written> written_;
  // The thread's ends until it is started.
  std::optional<Receiver<Chunk>> chunks_receiver_;
  std::optional<Sender<Written>> written_sender_;
  std::thread thread_;
};

namespace {

// A file this long is written beside its hash; a shorter one costs less
// than a thread's start.
constexpr std::uint64_t kWriteBesideFrom = std::uint64_t{1} << 20;
// Every so much written, the file is asked to start moving it to the disk,
// so that the flush before it is kept waits only for the last part.
constexpr std::uint64_t kPushToDiskEvery = std::uint64_t{16} << 20;

}  // namespace

// One file being received: its open temporary file, the bytes written and
// the hash over exactly those bytes. Unless it was kept, releasing it closes
// and deletes the temporary file.
class PartialFile {
 public:
  PartialFile(os::FileCalls& calls, fs::path path, std::unique_ptr<os::NewFile> file)
      : calls_(calls), path_(std::move(path)), file_(std::move(file)) {}
  ~PartialFile() {
    beside_.reset();
    if (kept_) return;
    file_.reset();
    (void)calls_.delete_file(path_);
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] std::uint64_t written() const { return written_; }

  std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) {
    if (!beside_ && written_ >= kWriteBesideFrom) {
      auto started = WriteBeside::start(*file_);
      if (!started) return std::unexpected(std::move(started.error()));
      beside_ = std::move(*started);
    }
    if (beside_) beside_->start(bytes);
    hash_.update(bytes);
    auto done = beside_ ? beside_->wait() : file_->write_all(bytes);
    if (!done) return done;
    written_ += bytes.size();
    if (written_ - pushed_ >= kPushToDiskEvery) {
      file_->push_to_disk();
      pushed_ = written_;
    }
    return {};
  }

  // Writes everything through to the disk and closes the file.
  std::expected<void, IoError> flush_and_close() {
    beside_.reset();
    auto flushed = file_->flush();
    auto closed = file_->close();
    file_.reset();
    if (!flushed) return flushed;
    return closed;
  }

  // The SHA-256 of the bytes written, as 64 lower-case hexadecimal digits.
  std::string digest_text() { return finish_sha256_text(hash_); }

  void set_kept() { kept_ = true; }

 private:
  os::FileCalls& calls_;
  fs::path path_;
  std::unique_ptr<os::NewFile> file_;
  std::uint64_t written_ = 0;
  std::uint64_t pushed_ = 0;
  Sha256 hash_;
  std::unique_ptr<WriteBeside> beside_;
  bool kept_ = false;
};

namespace {

constexpr std::uint32_t kLastNumber = 10000;

// The texts go back to the other computer and to the log. A file is named
// in them by its safe name, never as offered: an offered name may carry a
// line break or a direction mark that would forge a line of the log or
// turn the text around. What is not valid UTF-8 becomes U+FFFD, or the
// message carrying the text could not be read.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && value != values.end()) {
      out += utf8_lossy(*value++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::uint64_t offered_size(const OfferedFile& file) {
  return file.size < 0 ? 0 : static_cast<std::uint64_t>(file.size);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Takes the hidden attribute off; a file left with no attribute at all gets
// the normal one, as Windows asks.
std::expected<void, IoError> clear_hidden_attribute(os::FileCalls& calls, const fs::path& path) {
  auto attributes = calls.read_attributes(path);
  if (!attributes) return std::unexpected(attributes.error());
  std::uint32_t cleared = *attributes & ~os::kAttributeHidden;
  if (cleared == 0) cleared = os::kAttributeNormal;
  return calls.write_attributes(path, cleared);
}

// Moves the finished file to the first free safe name: the name itself,
// then "name 2.ext" up to "name 10000.ext". Only a taken name moves on to
// the next; any other failure ends the search.
std::optional<ReceivedFile> keep_received_file(os::FileCalls& calls, PartialFile& partial, std::string_view offered,
                                               const fs::path& folder) {
  const std::string safe = sanitize_file_name(offered);
  for (std::uint32_t number = 1; number <= kLastNumber; ++number) {
    std::string candidate = number == 1 ? safe : number_file_name(safe, number);
    // Only the single safe component ever joins the folder.
    fs::path target = folder / fs::path(std::u8string(candidate.begin(), candidate.end()));
    auto renamed = calls.rename_no_replace(partial.path(), target);
    if (renamed) {
      partial.set_kept();
      return ReceivedFile{std::move(candidate), std::move(target), false};
    }
    if (!renamed.error().exists) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

FileReceiver::FileReceiver(fs::path folder, std::string folder_name, std::vector<OfferedFile> files,
                           os::FileCalls& calls)
    : calls_(&calls), folder_(std::move(folder)), folder_name_(std::move(folder_name)), files_(std::move(files)) {}

FileReceiver::~FileReceiver() = default;
FileReceiver::FileReceiver(FileReceiver&&) noexcept = default;
FileReceiver& FileReceiver::operator=(FileReceiver&&) noexcept = default;

std::string FileReceiver::couldnt_write() const { return fill("Couldn't write to {}.", {folder_name_}); }

std::string FileReceiver::couldnt_save() const {
  return fill("{} couldn't be saved in {}.", {sanitize_file_name(files_[index_].name), folder_name_});
}

std::expected<std::unique_ptr<PartialFile>, std::string> FileReceiver::start_file() {
  const fs::path path = folder_ / (std::string(kPartialPrefix) + random_uuid() + std::string(kPartialSuffix));
  auto file = calls_->create_new(path, true);
  if (!file) return std::unexpected(couldnt_write());
  return std::make_unique<PartialFile>(*calls_, path, std::move(*file));
}

std::expected<void, std::string> FileReceiver::write_chunk(std::span<const std::uint8_t> bytes) {
  if (index_ >= files_.size()) return std::unexpected(std::string("No file is being received."));
  if (!partial_) {
    auto started = start_file();
    if (!started) return std::unexpected(started.error());
    partial_ = std::move(*started);
  }
  const OfferedFile& offered = files_[index_];
  if (bytes.size() > offered_size(offered) - partial_->written()) {
    partial_.reset();
    return std::unexpected(fill("More arrived than was offered for {}.", {sanitize_file_name(offered.name)}));
  }
  if (!partial_->write(bytes)) {
    partial_.reset();
    return std::unexpected(couldnt_write());
  }
  return {};
}

std::expected<ReceivedFile, std::string> FileReceiver::finish_file(std::string_view expected_sha256,
                                                                   const MarkDownloaded& mark) {
  if (index_ >= files_.size()) return std::unexpected(std::string("No file is being received."));
  std::unique_ptr<PartialFile> partial = std::move(partial_);
  if (!partial) {
    auto started = start_file();
    if (!started) return std::unexpected(started.error());
    partial = std::move(*started);
  }
  const OfferedFile& offered = files_[index_];
  const std::string digest = partial->digest_text();
  if (partial->written() != offered_size(offered) || !equal_ignoring_ascii_case(expected_sha256, digest)) {
    return std::unexpected(fill("{} didn't arrive whole.", {sanitize_file_name(offered.name)}));
  }
  // Durable before anyone can see it under its own name.
  if (!partial->flush_and_close()) return std::unexpected(couldnt_write());
  if (!mark || !mark(partial->path())) {
    return std::unexpected(fill("{} couldn't be marked as downloaded, so it wasn't kept.", {sanitize_file_name(offered.name)}));
  }
  if (!clear_hidden_attribute(*calls_, partial->path())) return std::unexpected(couldnt_save());
  auto kept = keep_received_file(*calls_, *partial, offered.name, folder_);
  if (!kept) return std::unexpected(couldnt_save());
  ++index_;
  kept->last = index_ == files_.size();
  return std::move(*kept);
}

void sweep_partial_files(const fs::path& folder, std::chrono::system_clock::time_point cut_off,
                         os::FileCalls& calls) {
  auto entries = calls.list_folder(folder);
  if (!entries) return;
  for (const os::FolderEntry& entry : *entries) {
    if (!entry.name || !is_partial_file_name(*entry.name)) continue;
    if (entry.last_write >= cut_off) continue;
    // Folders are never a receiver's; links go as links.
    if (entry.kind == os::EntryKind::folder) continue;
    (void)calls.delete_file(entry.path);
  }
}

}  // namespace pavrel
