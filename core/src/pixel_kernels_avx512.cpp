// AVX-512 kernels. NV12 to BGRA: the AVX2 kernel's arithmetic on twice the
// lanes (BW), sixty-four pixels per row and step. BGRA to NV12: one dot
// product instruction per pixel (VNNI). Only called after a run-time check
// of the processor; what is left of a row goes to the AVX2 kernels, which
// every processor with AVX-512 also runs.

#if defined(__x86_64__)

#include <immintrin.h>

#include "pavrel/core/pixel_kernels.hpp"

#define PAVREL_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace pavrel::pixel_kernels {
namespace {

PAVREL_AVX512 __m512i byte_pair(int low, int high) {
  return _mm512_set1_epi16(
      static_cast<short>((static_cast<unsigned>(high) << 8) | (static_cast<unsigned>(low) & 0xFF)));
}

// The quarter-wise interleaving at the end puts local pairs 2j and 2j + 1 of
// every quarter k into the j-th 64 bytes of output, so quarter k holds the
// 4-byte groups k, k + 4, k + 8 and k + 12.
PAVREL_AVX512 __m512i spread_pairs(const std::uint8_t* p) {
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
                                  _mm512_loadu_si512(p));
}

// Y + I + ⌊(42 × Y + S) / 256⌋, as in the AVX2 kernel.
PAVREL_AVX512 __m512i channel(__m512i y, __m512i y42, __m512i s, __m512i i) {
  return _mm512_add_epi16(_mm512_add_epi16(y, i),
                          _mm512_mulhi_epu16(_mm512_add_epi16(y42, s), _mm512_set1_epi16(256)));
}

struct PairTerms {
  __m512i blue_s, blue_i, green_s, green_i, red_s, red_i;
};

PAVREL_AVX512 PairTerms pair_terms(const std::uint8_t* chroma) {
  const __m512i uv = spread_pairs(chroma);
  return {
      _mm512_add_epi16(_mm512_maddubs_epi16(uv, byte_pair(29, 0)), _mm512_set1_epi16(96)),
      _mm512_add_epi16(_mm512_maddubs_epi16(uv, byte_pair(2, 0)), _mm512_set1_epi16(-289)),
      _mm512_add_epi16(_mm512_maddubs_epi16(uv, byte_pair(-55, 120)), _mm512_set1_epi16(static_cast<short>(19808))),
      _mm512_maddubs_epi16(uv, byte_pair(0, -1)),
      _mm512_add_epi16(_mm512_maddubs_epi16(uv, byte_pair(0, -53)), _mm512_set1_epi16(13664)),
      _mm512_add_epi16(_mm512_maddubs_epi16(uv, byte_pair(0, 2)), _mm512_set1_epi16(-301)),
  };
}

// Past the caches, straight to memory, where asked for (a large picture is
// converted faster one row at a time through the caches); `p` is on a
// 64-byte boundary.
template <bool Stream>
PAVREL_AVX512 inline __attribute__((always_inline)) void put64(std::uint8_t* p, __m512i v) {
  if constexpr (Stream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
  } else {
    _mm512_storeu_si512(p, v);
  }
}

template <bool Stream>
PAVREL_AVX512 inline __attribute__((always_inline)) void convert64(std::uint8_t* out, const std::uint8_t* luma,
                                                                   const PairTerms& t) {
  const __m512i y = spread_pairs(luma);
  const __m512i y_even = _mm512_and_si512(y, _mm512_set1_epi16(0x00FF));
  const __m512i y_odd = _mm512_srli_epi16(y, 8);
  const __m512i y42_even = _mm512_maddubs_epi16(y, byte_pair(42, 0));
  const __m512i y42_odd = _mm512_maddubs_epi16(y, byte_pair(0, 42));
  const __m512i br_even = _mm512_packus_epi16(channel(y_even, y42_even, t.blue_s, t.blue_i),
                                              channel(y_even, y42_even, t.red_s, t.red_i));
  const __m512i br_odd = _mm512_packus_epi16(channel(y_odd, y42_odd, t.blue_s, t.blue_i),
                                             channel(y_odd, y42_odd, t.red_s, t.red_i));
  const __m512i greens = _mm512_packus_epi16(channel(y_even, y42_even, t.green_s, t.green_i),
                                             channel(y_odd, y42_odd, t.green_s, t.green_i));
  const __m512i b = _mm512_unpacklo_epi8(br_even, br_odd);
  const __m512i r = _mm512_unpackhi_epi8(br_even, br_odd);
  const __m512i g = _mm512_shuffle_epi8(
      greens, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15)));
  const __m512i alpha = _mm512_set1_epi8(-1);
  const __m512i bg_low = _mm512_unpacklo_epi8(b, g);
  const __m512i bg_high = _mm512_unpackhi_epi8(b, g);
  const __m512i ra_low = _mm512_unpacklo_epi8(r, alpha);
  const __m512i ra_high = _mm512_unpackhi_epi8(r, alpha);
  put64<Stream>(out, _mm512_unpacklo_epi16(bg_low, ra_low));
  put64<Stream>(out + 64, _mm512_unpackhi_epi16(bg_low, ra_low));
  put64<Stream>(out + 128, _mm512_unpacklo_epi16(bg_high, ra_high));
  put64<Stream>(out + 192, _mm512_unpackhi_epi16(bg_high, ra_high));
}

template <bool Stream>
PAVREL_AVX512 std::size_t nv12_rows_with(std::uint8_t* out_first, std::uint8_t* out_second,
                                         const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                         const std::uint8_t* chroma, std::size_t pairs) {
  std::size_t done = 0;
  // Stores that straddle two cache lines cost memory bandwidth, which is what
  // limits large pictures. When the first row's output is not on a 64-byte
  // boundary, the first step converts the row's start unaligned and the next
  // begins at the first boundary after it, converting the overlap again
  // (the same bytes); the rest of the row is then stored whole lines.
  const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(out_first) % 64;
  if (misaligned != 0 && misaligned % 8 == 0 && pairs >= 64) {
    const PairTerms terms = pair_terms(chroma);
    convert64<false>(out_first, luma_first, terms);
    if (luma_second != nullptr) convert64<false>(out_second, luma_second, terms);
    done = (64 - misaligned) / 8 + 24;
  }
  for (; done + 32 <= pairs; done += 32) {
    const PairTerms terms = pair_terms(chroma + 2 * done);
    convert64<Stream>(out_first + 8 * done, luma_first + 2 * done, terms);
    if (luma_second != nullptr) convert64<Stream>(out_second + 8 * done, luma_second + 2 * done, terms);
  }
  // The row's last pairs, fewer than a step, as one more step that ends at
  // the row's end and converts the overlap again (the same bytes).
  if (done < pairs && pairs >= 32) {
    const std::size_t last = pairs - 32;
    const PairTerms terms = pair_terms(chroma + 2 * last);
    convert64<false>(out_first + 8 * last, luma_first + 2 * last, terms);
    if (luma_second != nullptr) convert64<false>(out_second + 8 * last, luma_second + 2 * last, terms);
    return pairs;
  }
  const bool second = luma_second != nullptr;
  return done + avx2_kernels.nv12_rows(out_first + 8 * done, second ? out_second + 8 * done : nullptr,
                                       luma_first + 2 * done, second ? luma_second + 2 * done : nullptr,
                                       chroma + 2 * done, pairs - done);
}

PAVREL_AVX512 std::size_t nv12_rows(std::uint8_t* out_first, std::uint8_t* out_second,
                                    const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                    const std::uint8_t* chroma, std::size_t pairs) {
  return nv12_rows_with<false>(out_first, out_second, luma_first, luma_second, chroma, pairs);
}

// The same bytes, stored past the caches, which needs both rows' stores on
// 64-byte boundaries: the start of a row that is not on one is aligned as
// above, and rows whose outputs do not then both fall on boundaries keep
// ordinary stores.
PAVREL_AVX512 std::size_t nv12_rows_streaming(std::uint8_t* out_first, std::uint8_t* out_second,
                                              const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                              const std::uint8_t* chroma, std::size_t pairs) {
  const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(out_first) % 64;
  const bool aligned = misaligned % 8 == 0 && (misaligned == 0 || pairs >= 64) &&
                       (luma_second == nullptr || reinterpret_cast<std::uintptr_t>(out_second) % 64 == misaligned);
  if (!aligned) return nv12_rows_with<false>(out_first, out_second, luma_first, luma_second, chroma, pairs);
  return nv12_rows_with<true>(out_first, out_second, luma_first, luma_second, chroma, pairs);
}

// The BGRA-to-NV12 kernels take a whole dot product of one pixel's four
// bytes with one instruction (VNNI), sixty-four pixels per step. It multiplies
// unsigned bytes by signed ones and sums the four products into a 32-bit lane
// without saturating, so the sums are exactly the straight form's.
#define PAVREL_AVX512_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

// Signed multipliers for blue, green, red and alpha, one pixel's bytes.
PAVREL_AVX512_VNNI __m512i pixel_weights(int blue, int green, int red) {
  return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(red) & 0xFF) << 16 |
                                            (static_cast<unsigned>(green) & 0xFF) << 8 |
                                            (static_cast<unsigned>(blue) & 0xFF)));
}

// 157 does not fit a signed byte, so the luma weights are the unsigned side
// and the pixel bytes the signed one: each byte minus 128 (its top bit
// flipped). That takes 128 × (16 + 157 + 47) = 28,160 off the sum, which the
// bias puts back, along with the 128 for rounding and the 16 << 8 of the
// offset. The sum then lies within 4,224..60,324: a lane's second byte is
// the luma byte.
PAVREL_AVX512_VNNI __m512i luma16(const std::uint8_t* p) {
  const __m512i signed_px = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set1_epi32(static_cast<int>(0x80808080u)));
  return _mm512_dpbusd_epi32(_mm512_set1_epi32(28160 + 128 + (16 << 8)), _mm512_set1_epi32((47 << 16) | (157 << 8) | 16),
                             signed_px);
}

PAVREL_AVX512_VNNI std::size_t luma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pixels) {
  std::size_t done = 0;
  for (; done + 64 <= pixels; done += 64) {
    const std::uint8_t* p = bgra + 4 * done;
    // The sums fit 16 bits, so the unsigned pack keeps them whole; their high
    // bytes are then the luma bytes, gathered in pixel order.
    const __m512i low = _mm512_packus_epi32(luma16(p), luma16(p + 64));
    const __m512i high = _mm512_packus_epi32(luma16(p + 128), luma16(p + 192));
    const __m512i bytes = _mm512_packus_epi16(_mm512_srli_epi16(low, 8), _mm512_srli_epi16(high, 8));
    _mm512_storeu_si512(out + done,
                        _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
                                                 bytes));
  }
  return done + avx2_kernels.luma_row(out + done, bgra + 4 * done, pixels - done);
}

// The chroma weights all fit signed bytes, so the pixel bytes stay unsigned.
// Adding 128 + (128 << 8) makes the sums non-negative (4,336..61,456) and
// puts the final + 128 in; a lane's second byte is then U or V.
PAVREL_AVX512_VNNI __m512i chroma_bias() { return _mm512_set1_epi32(128 + (128 << 8)); }

// (U, V) of the top-left pixels of sixteen pairs as the low 16 bits of each
// lane, U first.
PAVREL_AVX512_VNNI __m512i chroma16(const std::uint8_t* p) {
  const __m512i px = _mm512_permutex2var_epi32(
      _mm512_loadu_si512(p), _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
      _mm512_loadu_si512(p + 64));
  const __m512i u = _mm512_dpbusd_epi32(chroma_bias(), px, pixel_weights(112, -86, -26));
  const __m512i v = _mm512_dpbusd_epi32(chroma_bias(), px, pixel_weights(-10, -102, 112));
  // U >> 8 into the low byte, V's second byte left where it is: a | (b & c).
  return _mm512_ternarylogic_epi32(_mm512_srli_epi32(u, 8), v, _mm512_set1_epi32(0xFF00), 0xF8);
}

PAVREL_AVX512_VNNI std::size_t chroma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 32 <= pairs; done += 32) {
    const std::uint8_t* p = bgra + 8 * done;
    // Lanes hold at most 0xF0F0, so the unsigned pack keeps them whole.
    const __m512i packed = _mm512_packus_epi32(chroma16(p), chroma16(p + 128));
    _mm512_storeu_si512(out + 2 * done,
                        _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed));
  }
  return done + avx2_kernels.chroma_row(out + 2 * done, bgra + 8 * done, pairs - done);
}

}  // namespace

const RowKernels avx512_kernels{nv12_rows, luma_row, chroma_row, nv12_rows_streaming};

}  // namespace pavrel::pixel_kernels

#endif
