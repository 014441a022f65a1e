// The bulk cryptography on OpenSSL beside what it replaced: hashing 1 MiB
// buffers with the files' SHA-256 against OpenSSL's bare EVP (the limit,
// goal at least 0.95 of its speed) and against libsodium's portable C, and
// sealing 64 KiB records with bare EVP ChaCha20-Poly1305 against
// libsodium's. The two "EVP over libsodium" ratios are well above 1 only
// where OpenSSL was built with its assembly (the SHA instructions, the
// vector ChaCha20 and Poly1305), so on the Windows build they check that the
// cross-built library kept it.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "pavrel/testing/bare_evp.hpp"
#include "pavrel/core/sha256.hpp"
#include "in_turns.hpp"

namespace {

constexpr std::size_t kHashBuffer = 1 << 20;
constexpr std::size_t kRecord = 64 * 1024;

std::vector<std::uint8_t> filled(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_Sha256Files(benchmark::State& state) {
  const auto buffer = filled(kHashBuffer);
  pavrel::Sha256 hash;
  for (auto _ : state) {
    hash.update(buffer);
    benchmark::DoNotOptimize(hash.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashBuffer));
}
BENCHMARK(BM_Sha256Files);

void BM_BareEvpSha256(benchmark::State& state) {
  const auto buffer = filled(kHashBuffer);
  pavrel::bench::BareSha256 hash;
  for (auto _ : state) {
    hash.update(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(hash.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashBuffer));
}
BENCHMARK(BM_BareEvpSha256);

// The two above in turns, one buffer each per iteration, each timed on its
// own: apart, they measured the machine of the moment as much as the hash
// (0.90 to 1.0 of the limit for the same code). Counter `speed_vs_bare`.
void BM_Sha256FilesVsBareEvpInTurns(benchmark::State& state) {
  const auto buffer = filled(kHashBuffer);
  pavrel::Sha256 ours;
  pavrel::bench::BareSha256 bare;
  pavrel::bench::TimesInTurns times;
  for (auto _ : state) {
    const auto took = times.time_ours([&] {
      ours.update(buffer);
      benchmark::DoNotOptimize(ours.finish());
    });
    times.time_limit([&] {
      bare.update(buffer.data(), buffer.size());
      benchmark::DoNotOptimize(bare.finish());
    });
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashBuffer));
  times.report(state, "speed_vs_bare");
}
BENCHMARK(BM_Sha256FilesVsBareEvpInTurns)->UseManualTime();

void BM_SodiumSha256(benchmark::State& state) {
  const auto buffer = filled(kHashBuffer);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  for (auto _ : state) {
    crypto_hash_sha256(digest.data(), buffer.data(), buffer.size());
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashBuffer));
}
BENCHMARK(BM_SodiumSha256);

void BM_BareEvpAeadSeal(benchmark::State& state) {
  const auto key = filled(32);
  const auto plaintext = filled(kRecord);
  std::vector<std::uint8_t> sealed(kRecord + 16);
  pavrel::bench::BareAead aead(key.data());
  std::uint64_t n = 0;
  for (auto _ : state) {
    aead.seal(n++, plaintext.data(), plaintext.size(), sealed.data());
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecord));
}
BENCHMARK(BM_BareEvpAeadSeal);

void BM_SodiumAeadSeal(benchmark::State& state) {
  const auto key = filled(32);
  const auto plaintext = filled(kRecord);
  std::vector<std::uint8_t> sealed(kRecord);
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_ABYTES> tag{};
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
  std::uint64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    ++n;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(sealed.data(), tag.data(), nullptr, plaintext.data(),
                                                       plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                                       key.data());
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecord));
}
BENCHMARK(BM_SodiumAeadSeal);

}  // namespace
