// AVX2 row kernels. Only called after a run-time check of the processor, so
// every function here carries its own target attribute and the rest of the
// program keeps to the x86-64 baseline. The BGRA-to-NV12 kernels weigh the
// four bytes of a pixel with one byte multiply-add (see luma8 and chroma8);
// the NV12-to-BGRA kernel rearranges the same
// integer sums so that they fit 16-bit lanes (see nv12_rows). AVX2 works
// within 128-bit halves, so the data is spread over the halves so that the
// results come out in pixel order.

#if defined(__x86_64__)

#include <immintrin.h>

#include "pavrel/core/pixel_kernels.hpp"

#define PAVREL_AVX2 __attribute__((target("avx2")))

namespace pavrel::pixel_kernels {
namespace {

PAVREL_AVX2 __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
PAVREL_AVX2 void store32(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Past the caches, straight to memory, where asked for (a large picture is
// converted faster one row at a time through the caches); `p` is on a
// 32-byte boundary.
PAVREL_AVX2 void stream32(std::uint8_t* p, __m256i v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
template <bool Stream>
PAVREL_AVX2 inline __attribute__((always_inline)) void put32(std::uint8_t* p, __m256i v) {
  if constexpr (Stream) {
    stream32(p, v);
  } else {
    store32(p, v);
  }
}

// Two bytes side by side in each 16-bit lane, for _mm256_maddubs_epi16.
PAVREL_AVX2 __m256i byte_pair(int low, int high) {
  return _mm256_set1_epi16(static_cast<short>((static_cast<unsigned>(high) << 8) | (static_cast<unsigned>(low) & 0xFF)));
}

// Y + I + ⌊(42 × Y + S) / 256⌋ (see below); the high half of a product
// with 256 is the shift by 8.
PAVREL_AVX2 __m256i channel(__m256i y, __m256i y42, __m256i s, __m256i i) {
  return _mm256_add_epi16(_mm256_add_epi16(y, i), _mm256_mulhi_epu16(_mm256_add_epi16(y42, s), _mm256_set1_epi16(256)));
}

// The pair terms of sixteen chroma pairs, one 16-bit lane per pair.
struct PairTerms {
  __m256i blue_s, blue_i, green_s, green_i, red_s, red_i;
};

// Pairs 0 1 4 5 8 9 12 13 in the low half and 2 3 6 7 10 11 14 15 in the
// high one, so that the half-wise interleaving at the end comes out in
// pixel order.
PAVREL_AVX2 __m256i spread_pairs(const std::uint8_t* p) {
  return _mm256_permutevar8x32_epi32(load32(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

PAVREL_AVX2 PairTerms pair_terms(const std::uint8_t* chroma) {
  const __m256i uv = spread_pairs(chroma);
  return {
      _mm256_add_epi16(_mm256_maddubs_epi16(uv, byte_pair(29, 0)), _mm256_set1_epi16(96)),
      _mm256_add_epi16(_mm256_maddubs_epi16(uv, byte_pair(2, 0)), _mm256_set1_epi16(-289)),
      _mm256_add_epi16(_mm256_maddubs_epi16(uv, byte_pair(-55, 120)), _mm256_set1_epi16(static_cast<short>(19808))),
      _mm256_maddubs_epi16(uv, byte_pair(0, -1)),
      _mm256_add_epi16(_mm256_maddubs_epi16(uv, byte_pair(0, -53)), _mm256_set1_epi16(13664)),
      _mm256_add_epi16(_mm256_maddubs_epi16(uv, byte_pair(0, 2)), _mm256_set1_epi16(-301)),
  };
}

// Thirty-two pixels of one row from their sixteen pairs' terms.
template <bool Stream>
PAVREL_AVX2 inline __attribute__((always_inline)) void convert32(std::uint8_t* out, const std::uint8_t* luma,
                                                                 const PairTerms& t) {
  const __m256i y = spread_pairs(luma);
  const __m256i y_even = _mm256_and_si256(y, _mm256_set1_epi16(0x00FF));
  const __m256i y_odd = _mm256_srli_epi16(y, 8);
  const __m256i y42_even = _mm256_maddubs_epi16(y, byte_pair(42, 0));
  const __m256i y42_odd = _mm256_maddubs_epi16(y, byte_pair(0, 42));
  // Clamped bytes: blue and red of the even pixels, of the odd ones, and
  // green of both; then woven into one byte per pixel for each channel.
  const __m256i br_even = _mm256_packus_epi16(channel(y_even, y42_even, t.blue_s, t.blue_i),
                                              channel(y_even, y42_even, t.red_s, t.red_i));
  const __m256i br_odd = _mm256_packus_epi16(channel(y_odd, y42_odd, t.blue_s, t.blue_i),
                                             channel(y_odd, y42_odd, t.red_s, t.red_i));
  const __m256i greens = _mm256_packus_epi16(channel(y_even, y42_even, t.green_s, t.green_i),
                                             channel(y_odd, y42_odd, t.green_s, t.green_i));
  const __m256i b = _mm256_unpacklo_epi8(br_even, br_odd);
  const __m256i r = _mm256_unpackhi_epi8(br_even, br_odd);
  const __m256i g = _mm256_shuffle_epi8(
      greens, _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                               0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
  const __m256i alpha = _mm256_set1_epi8(-1);
  const __m256i bg_low = _mm256_unpacklo_epi8(b, g);
  const __m256i bg_high = _mm256_unpackhi_epi8(b, g);
  const __m256i ra_low = _mm256_unpacklo_epi8(r, alpha);
  const __m256i ra_high = _mm256_unpackhi_epi8(r, alpha);
  put32<Stream>(out, _mm256_unpacklo_epi16(bg_low, ra_low));
  put32<Stream>(out + 32, _mm256_unpackhi_epi16(bg_low, ra_low));
  put32<Stream>(out + 64, _mm256_unpacklo_epi16(bg_high, ra_high));
  put32<Stream>(out + 96, _mm256_unpackhi_epi16(bg_high, ra_high));
}

// Sixteen chroma pairs, thirty-two pixels per row and step, in 16-bit lanes:
// one lane per pair, with the even and the odd pixel of each pair in separate
// vectors, so that the chroma terms need no spreading over two pixels; the
// two rows that share a chroma row share its terms.
//
// Each channel is ⌊(298 × Y + K) / 256⌋ for a pair term K, clamped. With
// 298 = 256 + 42 and K split into a multiple of 256 and a rest, that is
// Y + I + ⌊(42 × Y + S) / 256⌋ exactly, where I and S come from the pair:
//   blue:  I = 2 U − 289,  S = 29 U + 96                (298 Y + 541 U − 73,888)
//   green: I = −V,         S = −55 U + 120 V + 19,808   (298 Y − 55 U − 136 V + 19,808)
//   red:   I = 2 V − 301,  S = −53 V + 13,664           (298 Y + 459 V − 63,392)
// These are the straight form's sums with D = U − 128 and E = V − 128 and
// its −4640 folded in. 42 × Y + S stays within 96..61,118, so it is exact in
// an unsigned 16-bit lane and its shift is a plain logical one; the sum
// stays within −301..547, which the saturating pack clamps like the straight
// form does.
template <bool Stream>
PAVREL_AVX2 inline __attribute__((always_inline)) std::size_t nv12_steps(
    std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first, const std::uint8_t* luma_second,
    const std::uint8_t* chroma, std::size_t pairs, std::size_t done) {
  if (luma_second == nullptr) {
    for (; done + 16 <= pairs; done += 16) {
      convert32<Stream>(out_first + 8 * done, luma_first + 2 * done, pair_terms(chroma + 2 * done));
    }
  } else {
    for (; done + 16 <= pairs; done += 16) {
      const PairTerms terms = pair_terms(chroma + 2 * done);
      convert32<Stream>(out_first + 8 * done, luma_first + 2 * done, terms);
      convert32<Stream>(out_second + 8 * done, luma_second + 2 * done, terms);
    }
  }
  return done;
}

// Up to fifteen pairs are left: eight pixels at a time with SSE2.
PAVREL_AVX2 std::size_t finish_rows(std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first,
                                    const std::uint8_t* luma_second, const std::uint8_t* chroma, std::size_t pairs,
                                    std::size_t done) {
  const bool second = luma_second != nullptr;
  return done + sse2_kernels.nv12_rows(out_first + 8 * done, second ? out_second + 8 * done : nullptr,
                                       luma_first + 2 * done, second ? luma_second + 2 * done : nullptr,
                                       chroma + 2 * done, pairs - done);
}

// Stores that straddle two cache lines cost memory bandwidth, which is what
// limits large pictures, and stores past the caches need 32-byte
// boundaries. When the first row's output is not on a 64-byte boundary, the
// first step converts the row's start with ordinary stores and the next
// begins at the first boundary after it, converting the overlap again (the
// same bytes); the rest of the row is then stored whole lines. A second row
// whose output does not then fall on boundaries too (a width that is not a
// multiple of sixteen) keeps ordinary stores throughout.
template <bool Stream>
PAVREL_AVX2 inline __attribute__((always_inline)) std::size_t nv12_rows_with(
    std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first, const std::uint8_t* luma_second,
    const std::uint8_t* chroma, std::size_t pairs) {
  const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(out_first) % 64;
  const bool second = luma_second != nullptr;
  std::size_t done = 0;
  if (misaligned % 8 == 0 && pairs >= 32 &&
      (!second || reinterpret_cast<std::uintptr_t>(out_second) % 64 == misaligned)) {
    if (misaligned != 0) {
      const PairTerms terms = pair_terms(chroma);
      convert32<false>(out_first, luma_first, terms);
      if (second) convert32<false>(out_second, luma_second, terms);
      done = (64 - misaligned) / 8;
    }
    done = nv12_steps<Stream>(out_first, out_second, luma_first, luma_second, chroma, pairs, done);
  } else {
    done = nv12_steps<false>(out_first, out_second, luma_first, luma_second, chroma, pairs, 0);
  }
  // The row's last pairs, fewer than a step, as one more step that ends at
  // the row's end and converts the overlap again (the same bytes): far
  // cheaper than the narrower kernels pair by pair.
  if (done < pairs && pairs >= 16) {
    const std::size_t last = pairs - 16;
    const PairTerms terms = pair_terms(chroma + 2 * last);
    convert32<false>(out_first + 8 * last, luma_first + 2 * last, terms);
    if (second) convert32<false>(out_second + 8 * last, luma_second + 2 * last, terms);
    return pairs;
  }
  return finish_rows(out_first, out_second, luma_first, luma_second, chroma, pairs, done);
}

PAVREL_AVX2 std::size_t nv12_rows(std::uint8_t* out_first, std::uint8_t* out_second, const std::uint8_t* luma_first,
                                  const std::uint8_t* luma_second, const std::uint8_t* chroma, std::size_t pairs) {
  return nv12_rows_with<false>(out_first, out_second, luma_first, luma_second, chroma, pairs);
}

// The same bytes, stored past the caches.
PAVREL_AVX2 std::size_t nv12_rows_streaming(std::uint8_t* out_first, std::uint8_t* out_second,
                                            const std::uint8_t* luma_first, const std::uint8_t* luma_second,
                                            const std::uint8_t* chroma, std::size_t pairs) {
  return nv12_rows_with<true>(out_first, out_second, luma_first, luma_second, chroma, pairs);
}

PAVREL_AVX2 void nv12_block(const Nv12Block& b) {
  for (std::size_t r = 0; r < b.rows; r += 2) {
    std::uint8_t* out = b.out + r * b.out_stride;
    const std::uint8_t* luma = b.luma + r * b.luma_stride;
    const bool second = r + 1 < b.rows;
    nv12_rows_with<false>(out, second ? out + b.out_stride : nullptr, luma, second ? luma + b.luma_stride : nullptr,
                          b.chroma + r / 2 * b.chroma_stride, b.pairs);
  }
}

// Four byte weights for the B, G, R and A bytes of each pixel.
PAVREL_AVX2 __m256i weights(int b, int g, int r, int a) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(a) & 0xFF) << 24 |
                                            (static_cast<unsigned>(r) & 0xFF) << 16 |
                                            (static_cast<unsigned>(g) & 0xFF) << 8 | (static_cast<unsigned>(b) & 0xFF)));
}

// ⌊(16 B + 157 G + 47 R + 4224) / 256⌋ for eight pixels, one per 32-bit lane.
// 157 does not fit a signed byte, so the weights are the unsigned operand
// of _mm256_maddubs_epi16 and the pixels, less 128 each, the signed one;
// each pair's sum stays within −28,160..21,971, so nothing saturates, and
// the 128 × (16 + 157 + 47) taken away is added back with the rounding.
PAVREL_AVX2 __m256i luma8(__m256i px) {
  const __m256i centred = _mm256_xor_si256(px, _mm256_set1_epi8(-128));
  const __m256i pairs = _mm256_maddubs_epi16(weights(16, 157, 47, 0), centred);
  const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128 + (16 << 8) + 128 * 220)), 8);
}

// The in-half packs leave 4-byte groups in the order 0 4 1 5 2 6 3 7.
PAVREL_AVX2 __m256i in_order(__m256i v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }

PAVREL_AVX2 std::size_t luma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pixels) {
  std::size_t done = 0;
  for (; done + 32 <= pixels; done += 32) {
    const std::uint8_t* p = bgra + 4 * done;
    const __m256i low = _mm256_packs_epi32(luma8(load32(p)), luma8(load32(p + 32)));
    const __m256i high = _mm256_packs_epi32(luma8(load32(p + 64)), luma8(load32(p + 96)));
    store32(out + done, in_order(_mm256_packus_epi16(low, high)));
  }
  return done + sse2_kernels.luma_row(out + done, bgra + 4 * done, pixels - done);
}

// U = ⌊(112 B − 86 G − 26 R + 32,896) / 256⌋ and V = ⌊(−10 B − 102 G +
// 112 R + 32,896) / 256⌋ for eight pixels, U in the low and V in the high
// half of each 32-bit lane. Here the weights fit signed bytes and the pixels
// are the unsigned operand; each pair's sum stays within −28,560..28,560.
PAVREL_AVX2 __m256i chroma8(__m256i px) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i bias = _mm256_set1_epi32(128 + (128 << 8));
  const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(px, weights(112, -86, -26, 0)), ones), bias);
  const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(px, weights(-10, -102, 112, 0)), ones), bias);
  return _mm256_or_si256(_mm256_srli_epi32(u, 8), _mm256_slli_epi32(_mm256_srli_epi32(v, 8), 16));
}

// Every other pixel of sixteen, in the half-wise order 0 1 4 5 | 2 3 6 7.
PAVREL_AVX2 __m256i even_pixels(const std::uint8_t* p) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(load32(p)), _mm256_castsi256_ps(load32(p + 32)),
                                               _MM_SHUFFLE(2, 0, 2, 0)));
}

PAVREL_AVX2 std::size_t chroma_row(std::uint8_t* out, const std::uint8_t* bgra, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 16 <= pairs; done += 16) {
    const std::uint8_t* p = bgra + 8 * done;
    store32(out + 2 * done, in_order(_mm256_packus_epi16(chroma8(even_pixels(p)), chroma8(even_pixels(p + 64)))));
  }
  return done + sse2_kernels.chroma_row(out + 2 * done, bgra + 8 * done, pairs - done);
}

}  // namespace

const RowKernels avx2_kernels{nv12_rows, luma_row, chroma_row, nv12_rows_streaming, nv12_block};

}  // namespace pavrel::pixel_kernels

#endif
