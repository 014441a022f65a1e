#include "pavrel/core/sip_hash.hpp"

#include <bit>

namespace pavrel {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// Feeds bytes that may come in several pieces, eight at a time.
class SipFeeder {
 public:
  SipFeeder(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1)
      : c_(compression_rounds),
        d_(final_rounds),
        s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}

  void feed(std::span<const std::uint8_t> data) {
    for (std::uint8_t byte : data) {
      word_ |= std::uint64_t{byte} << (8 * (total_ % 8));
      ++total_;
      if (total_ % 8 == 0) {
        compress(word_);
        word_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    compress(word_ | (std::uint64_t{total_ & 0xff} << 56));
    s_.v2 ^= 0xff;
    for (int i = 0; i < d_; ++i) s_.round();
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  void compress(std::uint64_t m) {
    s_.v3 ^= m;
    for (int i = 0; i < c_; ++i) s_.round();
    s_.v0 ^= m;
  }

  int c_;
  int d_;
  SipState s_;
  std::uint64_t word_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

std::uint64_t sip_hash(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1,
                       std::span<const std::uint8_t> data) {
  SipFeeder feeder(compression_rounds, final_rounds, k0, k1);
  feeder.feed(data);
  return feeder.finish();
}

std::uint64_t picture_hash(std::span<const std::uint8_t> bytes) {
  SipFeeder feeder(1, 3, 0, 0);
  std::uint8_t length[8];
  const std::uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  feeder.feed(length);
  feeder.feed(bytes);
  return feeder.finish();
}

}  // namespace pavrel
