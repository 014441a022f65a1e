// SSE2 row kernels: part of every x86-64 processor, so no detection needed.
// Each keeps the exact integer arithmetic of the straight form: products
// summed in pairs into 32-bit lanes, arithmetic shifts, clamping by the
// saturating packs after the shift.

#if defined(__x86_64__)

#include <emmintrin.h>

#include "pavrel/core/pixel_kernels.hpp"

namespace pavrel::pixel_kernels {
namespace {

__m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Two 16-bit multipliers side by side in each 32-bit lane, for _mm_madd_epi16.
__m128i pair(int low, int high) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFF)));
}

// Four chroma pairs, eight pixels per step. Each 32-bit lane holds a luma
// value beside a chroma term, so one multiply-add gives 298 × Y plus the
// chroma product; even and odd pixels go separately and are woven together
// at the end.
std::size_t nv12_row(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma, std::size_t pairs) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_words = _mm_set1_epi32(0x0000FFFF);
  const __m128i high_words = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  const __m128i chroma_bias = _mm_set1_epi16(128);
  const __m128i blue_k = pair(298, 541);
  const __m128i red_k = pair(298, 459);
  const __m128i green_k = pair(298, 1);
  const __m128i green_chroma_k = pair(-55, -136);
  const __m128i luma_offset = _mm_set1_epi32(-4640);
  const __m128i alpha = _mm_set1_epi16(255);
  std::size_t done = 0;
  for (; done + 4 <= pairs; done += 4) {
    const __m128i y = _mm_unpacklo_epi8(load8(luma + 2 * done), zero);
    const __m128i de = _mm_sub_epi16(_mm_unpacklo_epi8(load8(chroma + 2 * done), zero), chroma_bias);
    const __m128i y_even = _mm_and_si128(y, low_words);
    const __m128i y_odd = _mm_srli_epi32(y, 16);
    const __m128i d = _mm_slli_epi32(de, 16);
    const __m128i e = _mm_and_si128(de, high_words);
    // −55 × D − 136 × E − 4640 lies within −28,897..19,808, so it fits the
    // upper 16 bits of a lane and the green sum needs no separate add.
    const __m128i g = _mm_slli_epi32(_mm_add_epi32(_mm_madd_epi16(de, green_chroma_k), luma_offset), 16);
    const auto with_offset = [&](__m128i lanes, __m128i k) {
      return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lanes, k), luma_offset), 8);
    };
    const auto plain = [&](__m128i lanes, __m128i k) { return _mm_srai_epi32(_mm_madd_epi16(lanes, k), 8); };
    const __m128i b = _mm_packs_epi32(with_offset(_mm_or_si128(y_even, d), blue_k),
                                      with_offset(_mm_or_si128(y_odd, d), blue_k));
    const __m128i r = _mm_packs_epi32(with_offset(_mm_or_si128(y_even, e), red_k),
                                      with_offset(_mm_or_si128(y_odd, e), red_k));
    const __m128i gr = _mm_packs_epi32(plain(_mm_or_si128(y_even, g), green_k), plain(_mm_or_si128(y_odd, g), green_k));
    // Bytes: blue even, blue odd, red even, red odd / green even, green odd, alpha.
    const __m128i br = _mm_packus_epi16(b, r);
    const __m128i ga = _mm_packus_epi16(gr, alpha);
    const __m128i bg = _mm_unpacklo_epi8(br, ga);
    const __m128i ra = _mm_unpackhi_epi8(br, ga);
    const __m128i even = _mm_unpacklo_epi16(bg, ra);
    const __m128i odd = _mm_unpackhi_epi16(bg, ra);
    store16(out + 8 * done, _mm_unpacklo_epi32(even, odd));
    store16(out + 8 * done + 16, _mm_unpackhi_epi32(even, odd));
  }
  return done;
}

// Splits four BGRA pixels into 32-bit lanes of (B, R) and (G, A) 16-bit pairs.
struct Channels {
  __m128i br;
  __m128i ga;
};
Channels channels(__m128i px) {
  return {_mm_and_si128(px, _mm_set1_epi32(0x00FF00FF)), _mm_srli_epi16(px, 8)};
}

// 47 R + 157 G + 16 B + 128 + (16 << 8) never exceeds 60,324, so the
// luma sum is non-negative and the logical shift equals the arithmetic one.
__m128i luma4(__m128i px) {
  const Channels c = channels(px);
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(c.br, pair(16, 47)), _mm_madd_epi16(c.ga, pair(157, 0)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128 + (16 << 8))), 8);
}

std::size_t luma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pixels) {
  std::size_t done = 0;
  for (; done + 16 <= pixels; done += 16) {
    const std::uint8_t* p = bgra + 4 * done;
    const __m128i low = _mm_packs_epi32(luma4(load16(p)), luma4(load16(p + 16)));
    const __m128i high = _mm_packs_epi32(luma4(load16(p + 32)), luma4(load16(p + 48)));
    store16(out + done, _mm_packus_epi16(low, high));
  }
  return done;
}

// (U, V) of four pixels as 16-bit pairs in 32-bit lanes. Adding 128 × 256
// before the shift makes the sums non-negative and adds the final 128.
__m128i chroma4(__m128i px) {
  const Channels c = channels(px);
  const __m128i bias = _mm_set1_epi32(128 + (128 << 8));
  const __m128i u = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(c.br, pair(112, -26)), _mm_madd_epi16(c.ga, pair(-86, 0))), bias);
  const __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(c.br, pair(-10, 112)), _mm_madd_epi16(c.ga, pair(-102, 0))), bias);
  return _mm_or_si128(_mm_srli_epi32(u, 8), _mm_slli_epi32(_mm_srli_epi32(v, 8), 16));
}

// The top-left pixel of each pair: every other pixel.
__m128i even_pixels(const std::uint8_t* p) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(load16(p)), _mm_castsi128_ps(load16(p + 16)),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

std::size_t chroma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 8 <= pairs; done += 8) {
    const std::uint8_t* p = bgra + 8 * done;
    store16(out + 2 * done, _mm_packus_epi16(chroma4(even_pixels(p)), chroma4(even_pixels(p + 32))));
  }
  return done;
}

}  // namespace

std::size_t nv12_rows(std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first,
                      const std::uint8_t* luma_second, const std::uint8_t* chroma, std::size_t pairs) {
  const std::size_t done = nv12_row(out_first, luma_first, chroma, pairs);
  if (luma_second != nullptr) nv12_row(out_second, luma_second, chroma, pairs);
  return done;
}

const RowKernels sse2_kernels{nv12_rows, luma_row, chroma_row};

}  // namespace pavrel::pixel_kernels

#endif
