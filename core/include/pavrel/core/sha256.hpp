#pragma once
// SHA-256 of bulk data (the contents of files) through OpenSSL's EVP
// interface, which uses the processor's SHA instructions where it has them.
// The context is made once and reused for every digest; small hashes of
// labels and keys stay with libsodium.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct evp_md_ctx_st;

namespace pavrel {

class Sha256 {
 public:
  static constexpr std::size_t kSize = 32;
  using Digest = std::array<std::uint8_t, kSize>;

  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given since the start; the hash then starts
  // again, empty.
  Digest finish();
  // Forgets what was given and starts again.
  void reset();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace pavrel
