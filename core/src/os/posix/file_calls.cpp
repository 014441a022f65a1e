#include "pavrel/core/os/file_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/base/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavrel::os {
namespace {

namespace fs = std::filesystem;

// Syncs a file's data on a thread of its own each time it is asked, while
// its owner goes on writing. A disk's flush can cost in proportion to what
// it holds unflushed; syncing as the file grows leaves the last flush only
// the tail to wait for. A failure is kept for the owner's flush: the system
// reports a write-back error to one sync only, so dropping it here would
// let a later flush say all is well.
class BackgroundSync {
  struct Ask {};

 public:
  // The syncing thread of the file, or nothing when the system has no
  // thread for it: the push is only a hint, and the flush syncs it all.
  static std::unique_ptr<BackgroundSync> start(int fd) {
    std::unique_ptr<BackgroundSync> sync(new BackgroundSync(make_channel<Ask>()));
    auto thread = try_start_thread([raw = sync.get(), fd](Receiver<Ask> received) { raw->run(fd, received); },
                                   std::move(*sync->received_));
    sync->received_.reset();
    if (!thread) return nullptr;
    sync->thread_ = std::move(*thread);
    return sync;
  }
  ~BackgroundSync() { (void)finish(); }
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  void ask() { (void)asks_.send(Ask{}); }

  // Ends once the syncs asked for are done (asks that came during one sync
  // share the next), and gives the first failure.
  std::expected<void, IoError> finish() {
    if (thread_.joinable()) {
      asks_.close();
      thread_.join();
    }
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

 private:
  explicit BackgroundSync(std::pair<Sender<Ask>, Receiver<Ask>> asks)
      : asks_(std::move(asks.first)), received_(std::move(asks.second)) {}

  void run(int fd, Receiver<Ask>& asks) {
    while (asks.recv()) {
      // Every ask that came during the last sync is answered by the next.
      while (asks.try_recv()) {
      }
      if (::fdatasync(fd) != 0 && errno != EINTR && !failure_) failure_ = io_error(errno);
    }
  }

  Sender<Ask> asks_;
  std::optional<Receiver<Ask>> received_;  // the thread's end until it is started
  std::optional<IoError> failure_;  // the thread's alone until it is joined
  std::thread thread_;
};

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(int fd) : fd_(fd) {}
  ~PosixNewFile() override { (void)close(); }
  PosixNewFile(const PosixNewFile&) = delete;
  PosixNewFile& operator=(const PosixNewFile&) = delete;

  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return std::unexpected(io_error(EBADF));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_system_error());
      }
      if (written == 0) return std::unexpected(io_error(EIO));
      done += static_cast<std::size_t>(written);
    }
    return {};
  }

  std::expected<void, IoError> flush() override {
    if (fd_ < 0) return std::unexpected(io_error(EBADF));
    if (sync_) {
      auto synced = sync_->finish();
      sync_.reset();
      if (!synced) return synced;
    }
    if (::fsync(fd_) != 0) return std::unexpected(last_system_error());
    return {};
  }

  void push_to_disk() override {
    if (fd_ < 0) return;
    if (!sync_) sync_ = BackgroundSync::start(fd_);
    if (sync_) sync_->ask();
  }

  std::expected<void, IoError> close() override {
    if (fd_ < 0) return std::unexpected(io_error(EBADF));
    // No sync may still use the descriptor once it is closed.
    sync_.reset();
    const int fd = fd_;
    fd_ = -1;
    // After close() the descriptor is gone whatever it returns; it is never
    // closed twice.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_system_error());
    return {};
  }

 private:
  int fd_;
  std::unique_ptr<BackgroundSync> sync_;
};

std::chrono::system_clock::time_point modified(const struct stat& st) {
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::other;
}

class PosixFileCalls final : public FileCalls {
 public:
  std::expected<std::unique_ptr<NewFile>, IoError> create_new(const fs::path& path, bool /*hidden*/) override {
    // O_EXCL fails on any existing name, a dangling link included. Hidden
    // is the name's leading "." here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_system_error());
    return std::make_unique<PosixNewFile>(fd);
  }

  std::expected<std::uint32_t, IoError> read_attributes(const fs::path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_system_error());
    std::uint32_t attributes = 0;
    if (path.filename().native().starts_with('.')) attributes |= kAttributeHidden;
    if ((st.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
    if (S_ISDIR(st.st_mode)) attributes |= 0x10;
    return attributes == 0 ? kAttributeNormal : attributes;
  }

  std::expected<void, IoError> write_attributes(const fs::path& path, std::uint32_t /*attributes*/) override {
    // Nothing to set: a file is hidden by its name, and a received file is
    // kept under a name of its own.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_system_error());
    return {};
  }

  std::expected<void, RenameFailure> rename_no_replace(const fs::path& from, const fs::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      return std::unexpected(RenameFailure{errno == EEXIST, last_system_error()});
    }
    // A file system without RENAME_NOREPLACE: link() never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(RenameFailure{errno == EEXIST, last_system_error()});
    // Should the old name stay, the file is still whole under the new one,
    // and the old one is a leftover the next sweep removes.
    (void)::unlink(from.c_str());
    return {};
  }

  std::expected<std::vector<FolderEntry>, IoError> list_folder(const fs::path& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::unexpected(last_system_error());
    std::vector<FolderEntry> entries;
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      FolderEntry entry;
      entry.path = folder / std::string(name);
      if (is_valid_utf8(name)) entry.name = std::string(name);
      entry.kind = kind_of(st.st_mode);
      entry.last_write = modified(st);
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
  }

  std::expected<void, IoError> delete_file(const fs::path& path) override {
    // unlink removes a link itself and refuses a folder.
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_system_error());
    return {};
  }
};

}  // namespace

FileCalls& system_file_calls() {
  static PosixFileCalls calls;
  return calls;
}

bool hidden_by_leading_dot() { return true; }

}  // namespace pavrel::os
