#pragma once
// A SecretStore for tests around a real one: fails a chosen operation on a
// chosen key (once or until told otherwise) and counts the writes and
// removals of every key, in the order they were asked for.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/account/secret_store.hpp"

namespace pavrel::testing {

class FailingSecretStore final : public SecretStore {
 public:
  enum class Op { load, store, remove };

  explicit FailingSecretStore(std::shared_ptr<SecretStore> inner = std::make_shared<MemorySecretStore>())
      : inner_(std::move(inner)) {}

  // `times` calls of `op` on `key` fail with `text`; a negative count fails
  // every call until clear_failures.
  void fail(Op op, std::string key, std::string text, int times = 1) {
    std::lock_guard held(mutex_);
    failures_[{op, std::move(key)}] = Failure{std::move(text), times};
  }
  void clear_failures() {
    std::lock_guard held(mutex_);
    failures_.clear();
  }
  // Every store and remove asked for, as "store KEY" or "remove KEY".
  [[nodiscard]] std::vector<std::string> writes() const {
    std::lock_guard held(mutex_);
    return writes_;
  }
  void clear_writes() {
    std::lock_guard held(mutex_);
    writes_.clear();
  }
  [[nodiscard]] std::size_t write_count(const std::string& key) const {
    std::lock_guard held(mutex_);
    std::size_t n = 0;
    for (const auto& w : writes_) n += (w == "store " + key || w == "remove " + key) ? 1 : 0;
    return n;
  }
  [[nodiscard]] bool holds(std::string_view key) {
    auto loaded = inner_->load(key);
    return loaded && loaded->has_value();
  }

  std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> load(std::string_view key) override {
    if (auto failed = failure(Op::load, key)) return std::unexpected(*failed);
    return inner_->load(key);
  }
  std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) override {
    record("store ", key);
    if (auto failed = failure(Op::store, key)) return std::unexpected(*failed);
    return inner_->store(key, bytes);
  }
  std::expected<void, StoreError> remove(std::string_view key) override {
    record("remove ", key);
    if (auto failed = failure(Op::remove, key)) return std::unexpected(*failed);
    return inner_->remove(key);
  }

 private:
  struct Failure {
    std::string text;
    int times = 1;
  };

  void record(const char* what, std::string_view key) {
    std::lock_guard held(mutex_);
    writes_.push_back(what + std::string(key));
  }
  std::optional<StoreError> failure(Op op, std::string_view key) {
    std::lock_guard held(mutex_);
    const auto it = failures_.find({op, std::string(key)});
    if (it == failures_.end() || it->second.times == 0) return std::nullopt;
    if (it->second.times > 0) --it->second.times;
    return StoreError{it->second.text};
  }

  std::shared_ptr<SecretStore> inner_;
  mutable std::mutex mutex_;
  std::map<std::pair<Op, std::string>, Failure> failures_;
  std::vector<std::string> writes_;
};

}  // namespace pavrel::testing
