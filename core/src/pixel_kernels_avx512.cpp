// AVX-512 (BW) kernel for NV12 to BGRA: the AVX2 kernel's arithmetic on
// twice the lanes, sixty-four pixels per row and step. Only called after a
// run-time check of the processor; BGRA to NV12, and what is left of a row,
// go to the AVX2 kernels, which every processor with AVX-512 BW also runs.

#if defined(__x86_64__)

#include <immintrin.h>

#include "pixel_kernels.hpp"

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
  _mm512_storeu_si512(out, _mm512_unpacklo_epi16(bg_low, ra_low));
  _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi16(bg_low, ra_low));
  _mm512_storeu_si512(out + 128, _mm512_unpacklo_epi16(bg_high, ra_high));
  _mm512_storeu_si512(out + 192, _mm512_unpackhi_epi16(bg_high, ra_high));
}

PAVREL_AVX512 std::size_t nv12_rows(std::uint8_t* out_first, std::uint8_t* out_second,
                                    const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                    const std::uint8_t* chroma, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 32 <= pairs; done += 32) {
    const PairTerms terms = pair_terms(chroma + 2 * done);
    convert64(out_first + 8 * done, luma_first + 2 * done, terms);
    if (luma_second != nullptr) convert64(out_second + 8 * done, luma_second + 2 * done, terms);
  }
  const bool second = luma_second != nullptr;
  return done + avx2_kernels.nv12_rows(out_first + 8 * done, second ? out_second + 8 * done : nullptr,
                                       luma_first + 2 * done, second ? luma_second + 2 * done : nullptr,
                                       chroma + 2 * done, pairs - done);
}

// Called through, rather than copied into the table, so that the table is
// filled at compile time.
std::size_t luma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pixels) {
  return avx2_kernels.luma_row(out, bgra, pixels);
}

std::size_t chroma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pairs) {
  return avx2_kernels.chroma_row(out, bgra, pairs);
}

}  // namespace

const RowKernels avx512_kernels{nv12_rows, luma_row, chroma_row};

}  // namespace pavrel::pixel_kernels

#endif
