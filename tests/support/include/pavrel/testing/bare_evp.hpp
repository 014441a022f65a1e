#pragma once
// OpenSSL's EVP called directly, with nothing of ours around it: the limit
// that the channel's records and the files' hashes are measured against.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

namespace pavrel::bench {

// ChaCha20-Poly1305 with one context per key; nonces count records as the
// channel's do.
class BareAead {
 public:
  explicit BareAead(const std::uint8_t* key);
  ~BareAead();
  BareAead(const BareAead&) = delete;
  BareAead& operator=(const BareAead&) = delete;

  // Writes length bytes and the 16-byte tag at out.
  void seal(std::uint64_t counter, const std::uint8_t* in, std::size_t length, std::uint8_t* out);
  // in holds length bytes of ciphertext and then the tag.
  bool open(std::uint64_t counter, const std::uint8_t* in, std::size_t length, std::uint8_t* out);

 private:
  evp_cipher_ctx_st* ctx_;
};

class BareSha256 {
 public:
  BareSha256();
  ~BareSha256();
  BareSha256(const BareSha256&) = delete;
  BareSha256& operator=(const BareSha256&) = delete;

  void update(const std::uint8_t* bytes, std::size_t length);
  std::array<std::uint8_t, 32> finish();
  std::string finish_hex();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace pavrel::bench
