#include "pavrel/core/account/account_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::account_store_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A memory store whose writes can be made to fail.
class FlakyStore final : public SecretStore {
 public:
  bool fail_store = false;
  MemorySecretStore inner;
  int stores = 0;

  std::expected<std::optional<Bytes>, StoreError> load(std::string_view key) override { return inner.load(key); }
  std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) override {
    ++stores;
    if (fail_store) return std::unexpected(StoreError{"the disk is full"});
    return inner.store(key, bytes);
  }
  std::expected<void, StoreError> remove(std::string_view key) override { return inner.remove(key); }
};

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes seed_bytes(std::uint8_t fill) { return Bytes(32, fill); }

// A log with this computer (seed 1) as root and another (seed 2) added.
AccountLog two_computers() {
  const DeviceIdentity me = testing::identity(1);
  AccountLog log = AccountLog::new_root("acct", me, "me", "windows", 1);
  const DeviceIdentity other = testing::identity(2);
  EXPECT_TRUE(log.apply(log.sign_add(me, Member::from_identity(other, "other", "windows"), 2)));
  return log;
}

TEST(AccountStore, DeviceKeyIsCreatedOnceAndThenKept) {
  FlakyStore store;
  const auto first = load_or_create_device_key(store);
  ASSERT_TRUE(first.has_value());
  const auto stored = store.load(store_keys::kDeviceKey);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, Bytes(first->seed().begin(), first->seed().end()));
  const auto second = load_or_create_device_key(store);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->noise_public_key(), first->noise_public_key());
  EXPECT_EQ(store.stores, 1);
}

TEST(AccountStore, DeviceKeyFailures) {
  for (std::size_t size : {31u, 33u, 0u}) {
    FlakyStore store;
    ASSERT_TRUE(store.store(store_keys::kDeviceKey, Bytes(size, 9)));
    const auto identity = load_or_create_device_key(store);
    ASSERT_FALSE(identity.has_value()) << size;
    EXPECT_EQ(identity.error().text, "the device key is damaged");
    EXPECT_EQ(store.load(store_keys::kDeviceKey).value(), std::optional<Bytes>(Bytes(size, 9))) << "not overwritten";
  }
  FlakyStore failing;
  failing.fail_store = true;
  const auto identity = load_or_create_device_key(failing);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().text, "the disk is full");
}

TEST(AccountStore, DeviceLogReadsBackOrGivesNone) {
  const AccountLog log = two_computers();
  std::vector<Entry> broken = log.entries();
  broken[1].at += 1;  // no longer matches its signature

  struct Case {
    const char* name;
    std::optional<Bytes> stored;
    bool loads;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, false},
      {"not JSON", bytes_of("[{"), false},
      {"JSON, not entries", bytes_of("{\"kind\":\"root\"}"), false},
      {"entries that do not replay", bytes_of(encode_entries(broken)), false},
      {"an empty list", bytes_of("[]"), false},
      {"a valid log", bytes_of(encode_entries(log.entries())), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySecretStore store;
    if (c.stored) {
      ASSERT_TRUE(store.store(store_keys::kDeviceLog, *c.stored));
    }
    const std::optional<AccountLog> loaded = load_device_log(store);
    EXPECT_EQ(loaded.has_value(), c.loads);
    if (loaded) {
      EXPECT_EQ(*loaded, log);
    }
  }

  MemorySecretStore store;
  ASSERT_TRUE(save_device_log(store, log));
  EXPECT_EQ(load_device_log(store), log);
  EXPECT_EQ(store.load(store_keys::kDeviceLog).value(), bytes_of(encode_entries(log.entries())));
}

TEST(AccountStore, ServiceHead) {
  MemorySecretStore store;
  EXPECT_EQ(load_service_head(store).value(), std::nullopt);
  Hash32 head{};
  head.fill(4);
  ASSERT_TRUE(store.store(store_keys::kServiceHead, head));
  EXPECT_EQ(load_service_head(store).value(), head);
  ASSERT_TRUE(store.store(store_keys::kServiceHead, Bytes(31, 4)));
  const auto damaged = load_service_head(store);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().text, "not a log's head");
}

TEST(AccountStore, OpenStoredAccount) {
  const AccountLog log = two_computers();
  const AccountLog others = AccountLog::new_root("acct", testing::identity(3), "third", "windows", 1);
  Hash32 head{};
  head.fill(6);

  struct Case {
    const char* name;
    std::uint8_t seed;  // of the identity the caller loaded
    std::optional<AccountLog> stored_log;
    std::optional<Bytes> stored_head;
    bool opens;
  };
  const Case cases[] = {
      {"log with this computer, no head", 1, log, std::nullopt, true},
      {"log with this computer, a head", 1, log, Bytes(head.begin(), head.end()), true},
      {"log with this computer as a later member", 2, log, std::nullopt, true},
      {"log without this computer", 1, others, std::nullopt, false},
      {"no log", 1, std::nullopt, std::nullopt, false},
      {"damaged head", 1, log, Bytes(33, 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<MemorySecretStore>();
    if (c.stored_log) {
      ASSERT_TRUE(save_device_log(*store, *c.stored_log));
    }
    if (c.stored_head) {
      ASSERT_TRUE(store->store(store_keys::kServiceHead, *c.stored_head));
    }
    const auto opened = open_stored_account(store, testing::identity(c.seed));
    EXPECT_EQ(opened != nullptr, c.opens);
    if (opened) {
      EXPECT_EQ(opened->entries(), c.stored_log->entries());
      EXPECT_EQ(opened->identity().seed(), testing::identity(c.seed).seed());
      EXPECT_EQ(opened->confirmed_head().has_value(), c.stored_head.has_value());
    }
    // The identity is the caller's: no "device-key" is ever made here, even
    // where none is stored.
    EXPECT_EQ(store->load(store_keys::kDeviceKey).value(), std::nullopt);
  }
}

TEST(AccountStore, TheOpenedHandleKeepsTheStoreUpToDate) {
  auto store = std::make_shared<MemorySecretStore>();
  ASSERT_TRUE(store->store(store_keys::kDeviceKey, seed_bytes(1)));
  const AccountLog log = two_computers();
  AccountLog root_only = AccountLog::from_entries(std::span(log.entries().data(), 1)).value();
  ASSERT_TRUE(save_device_log(*store, root_only));
  const DeviceIdentity me = load_or_create_device_key(*store).value();
  auto handle = open_stored_account(store, me);
  ASSERT_NE(handle, nullptr);

  EXPECT_EQ(handle->merge(log.entries(), true).kind, MergeKind::Extends);
  EXPECT_EQ(load_device_log(*store), log);
  EXPECT_EQ(load_service_head(*store).value(), log.head());

  // A reopened account sees what the sinks kept.
  auto reopened = open_stored_account(store, me);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->entries(), log.entries());
  EXPECT_EQ(reopened->confirmed_head(), log.head());
}

TEST(AccountStore, SinkFailuresGoToStandardErrorOnly) {
  auto store = std::make_shared<FlakyStore>();
  store->fail_store = true;
  const LogSink log_sink = keep_device_log(store);
  const HeadSink head_sink = keep_service_head(store);
  ::testing::internal::CaptureStderr();
  log_sink(two_computers());
  head_sink(Hash32{});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "Pavrel couldn't keep the account's list of computers: the disk is full\n"
            "Pavrel couldn't keep what the service confirmed: the disk is full\n");
}

}  // namespace
}  // namespace pavrel::account_store_test
