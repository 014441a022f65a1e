#pragma once
// The file calls of this system with failures on demand: every call goes to
// the real one unless the test asked it to fail. It keeps its own hidden
// flag per file, so the hidden attribute can be followed the same way on
// every system, and it logs the calls in order.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/core/os/io_error.hpp"

namespace pavrel::testing {

class FailingFileCalls final : public os::FileCalls {
 public:
  // What fails; each stays set until the test clears it.
  bool fail_create = false;
  bool fail_write = false;
  bool fail_flush = false;
  bool fail_read_attributes = false;
  bool fail_write_attributes = false;
  bool fail_delete = false;
  // How many renames in a row answer "already exists" before the real call
  // runs (-1: every one), and whether the next one then fails otherwise.
  int renames_taken = 0;
  bool fail_rename = false;

  // "create", "write", "flush", "close", "attributes", "rename", "delete",
  // in the order they were asked for (failed ones too).
  std::vector<std::string> log;
  int rename_calls = 0;

  // The hidden flag of every file this double created, by path.
  std::map<std::filesystem::path, bool> hidden;

  std::expected<std::unique_ptr<os::NewFile>, IoError> create_new(const std::filesystem::path& path,
                                                                  bool hide) override {
    log.push_back("create");
    if (fail_create) return std::unexpected(failure());
    auto file = real().create_new(path, hide);
    if (!file) return std::unexpected(file.error());
    hidden[path] = hide;
    return std::make_unique<File>(*this, std::move(*file));
  }

  std::expected<std::uint32_t, IoError> read_attributes(const std::filesystem::path& path) override {
    if (fail_read_attributes) return std::unexpected(failure());
    auto attributes = real().read_attributes(path);
    if (!attributes) return attributes;
    const auto it = hidden.find(path);
    if (it == hidden.end()) return attributes;
    std::uint32_t bits = *attributes & ~(os::kAttributeHidden | os::kAttributeNormal);
    if (it->second) bits |= os::kAttributeHidden;
    return bits == 0 ? os::kAttributeNormal : bits;
  }

  std::expected<void, IoError> write_attributes(const std::filesystem::path& path,
                                                std::uint32_t attributes) override {
    log.push_back("attributes");
    if (fail_write_attributes) return std::unexpected(failure());
    auto written = real().write_attributes(path, attributes);
    if (written) hidden[path] = (attributes & os::kAttributeHidden) != 0;
    return written;
  }

  std::expected<void, os::RenameFailure> rename_no_replace(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) override {
    log.push_back("rename");
    ++rename_calls;
    if (renames_taken != 0) {
      if (renames_taken > 0) --renames_taken;
      return std::unexpected(os::RenameFailure{true, failure()});
    }
    if (fail_rename) return std::unexpected(os::RenameFailure{false, failure()});
    auto renamed = real().rename_no_replace(from, to);
    if (renamed) {
      const auto it = hidden.find(from);
      if (it != hidden.end()) {
        hidden[to] = it->second;
        hidden.erase(from);
      }
    }
    return renamed;
  }

  std::expected<std::vector<os::FolderEntry>, IoError> list_folder(const std::filesystem::path& folder) override {
    return real().list_folder(folder);
  }

  std::expected<void, IoError> delete_file(const std::filesystem::path& path) override {
    log.push_back("delete");
    if (fail_delete) return std::unexpected(failure());
    return real().delete_file(path);
  }

  // Whether the double would report the file as hidden.
  bool is_hidden(const std::filesystem::path& path) const {
    const auto it = hidden.find(path);
    return it != hidden.end() && it->second;
  }

 private:
  class File final : public os::NewFile {
   public:
    File(FailingFileCalls& owner, std::unique_ptr<os::NewFile> file) : owner_(owner), file_(std::move(file)) {}
    std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
      owner_.log.push_back("write");
      if (owner_.fail_write) return std::unexpected(failure());
      return file_->write_all(bytes);
    }
    std::expected<void, IoError> flush() override {
      owner_.log.push_back("flush");
      if (owner_.fail_flush) return std::unexpected(failure());
      return file_->flush();
    }
    std::expected<void, IoError> close() override {
      owner_.log.push_back("close");
      return file_->close();
    }

   private:
    FailingFileCalls& owner_;
    std::unique_ptr<os::NewFile> file_;
  };

  static IoError failure() { return IoError{IoKind::Other, "failed on purpose", std::nullopt}; }
  static os::FileCalls& real() { return os::system_file_calls(); }
};

}  // namespace pavrel::testing
