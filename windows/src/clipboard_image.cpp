#include "pavrel/windows/clipboard_image.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace pavrel::win {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kInfoHeaderSize = 40;
// A 40-byte header with BI_BITFIELDS is followed by three colour masks.
constexpr std::uint64_t kBitfieldsPixelOffset = 52;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Level 1 with the Sub filter is several times faster than the default on
// screen pictures for about a third more bytes; the picture is sent at
// once, so time matters more than size.
constexpr int kPngLevel = 1;

std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every size below is a product or sum of fields another program chose.
bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

struct DibLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_pixel = 0;  // 3 or 4
  bool bottom_up = false;
  std::size_t pixel_offset = 0;
  std::size_t stride = 0;
};

std::optional<DibLayout> read_dib_layout(std::span<const std::uint8_t> dib, std::uint64_t max_pixels) {
  if (dib.size() < 20) return std::nullopt;
  const std::uint32_t header_size = read_u32(dib, 0);
  const auto width = static_cast<std::int32_t>(read_u32(dib, 4));
  const auto height = static_cast<std::int32_t>(read_u32(dib, 8));
  const std::uint16_t bits = read_u16(dib, 14);
  const std::uint32_t compression = read_u32(dib, 16);
  if (header_size < kInfoHeaderSize || width < 1 || height == 0) return std::nullopt;
  if (bits != 24 && bits != 32) return std::nullopt;
  if (compression != kBiRgb && !(compression == kBiBitfields && bits == 32)) return std::nullopt;

  DibLayout layout;
  layout.width = static_cast<std::uint32_t>(width);
  // In 64 bits: the magnitude of INT32_MIN does not fit in 32 signed bits.
  const std::int64_t signed_height = height;
  layout.height = static_cast<std::uint32_t>(signed_height < 0 ? -signed_height : signed_height);
  layout.bottom_up = height > 0;
  layout.bytes_per_pixel = bits / 8u;

  std::uint64_t pixels = 0;
  if (!mul(layout.width, layout.height, pixels) || pixels > max_pixels) return std::nullopt;
  std::uint64_t row_bits = 0;
  if (!mul(layout.width, bits, row_bits) || !add(row_bits, 31, row_bits)) return std::nullopt;
  const std::uint64_t stride = (row_bits / 8) & ~std::uint64_t{3};
  const std::uint64_t offset =
      compression == kBiBitfields && header_size == kInfoHeaderSize ? kBitfieldsPixelOffset : header_size;
  std::uint64_t end = 0;
  if (!mul(stride, layout.height, end) || !add(end, offset, end) || end > dib.size()) return std::nullopt;
  layout.pixel_offset = static_cast<std::size_t>(offset);
  layout.stride = static_cast<std::size_t>(stride);
  return layout;
}

const std::uint8_t* stored_row(std::span<const std::uint8_t> dib, const DibLayout& layout, std::uint32_t top_row) {
  const std::uint32_t stored = layout.bottom_up ? layout.height - 1 - top_row : top_row;
  return dib.data() + layout.pixel_offset + static_cast<std::size_t>(stored) * layout.stride;
}

bool any_alpha(std::span<const std::uint8_t> dib, const DibLayout& layout) {
  for (std::uint32_t r = 0; r < layout.height; ++r) {
    const std::uint8_t* src = stored_row(dib, layout, r);
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      if (src[4 * static_cast<std::size_t>(x) + 3] != 0) return true;
    }
  }
  return false;
}

void bgr_row_to_rgba(const std::uint8_t* src, std::uint8_t* out, const DibLayout& layout, bool keep_alpha) {
  const std::size_t step = layout.bytes_per_pixel;
  for (std::uint32_t x = 0; x < layout.width; ++x, src += step, out += 4) {
    out[0] = src[2];
    out[1] = src[1];
    out[2] = src[0];
    out[3] = keep_alpha ? src[3] : 0xff;
  }
}

// libpng reports a failure by calling back; leave through the jump buffer
// without printing anything (the pictures are clipboard contents).
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

void append_to_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: the error jumps, and must not leave a catch block.
  if (!grown) png_error(png, "out of memory");
}
void flush_nothing(png_structp) {}

struct ReadSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_from_source(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->at) png_error(png, "truncated");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  WriteHandles() = default;
  WriteHandles(const WriteHandles&) = delete;
  WriteHandles& operator=(const WriteHandles&) = delete;
  ~WriteHandles() { png_destroy_write_struct(&png, &info); }
};

struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadHandles() = default;
  ReadHandles(const ReadHandles&) = delete;
  ReadHandles& operator=(const ReadHandles&) = delete;
  ~ReadHandles() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Each function that calls setjmp holds no object with a destructor: an
// error jumps back into it past libpng's frames, and anything it owned
// would be skipped. The callers own the buffers and the libpng handles.

bool encode_png(png_structp png, png_infop info, std::span<const std::uint8_t> dib, const DibLayout& layout,
                bool keep_alpha, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, layout.width, layout.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (std::uint32_t r = 0; r < layout.height; ++r) {
    bgr_row_to_rgba(stored_row(dib, layout, r), row, layout, keep_alpha);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

struct PngShape {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
};

bool read_png_header(png_structp png, png_infop info, PngShape* shape) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  shape->width = png_get_image_width(png, info);
  shape->height = png_get_image_height(png, info);
  return true;
}

// Asks for 8-bit BGRA whatever the PNG holds. libpng sizes its row buffers
// here, so the picture's size has been checked before.
bool request_bgra(png_structp png, png_infop info, PngShape* shape) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  shape->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_image_width(png, info) == shape->width && png_get_image_height(png, info) == shape->height &&
         png_get_rowbytes(png, info) == static_cast<std::size_t>(shape->width) * 4;
}

// Rows go straight into the bitmap, bottom row first. An interlaced
// picture revisits each row once per pass; libpng fills in only that
// pass's pixels, so the one buffer serves.
bool read_png_rows(png_structp png, const PngShape* shape, std::uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(shape->width) * 4;
  for (int pass = 0; pass < shape->passes; ++pass) {
    for (png_uint_32 r = 0; r < shape->height; ++r) {
      png_read_row(png, pixels + static_cast<std::size_t>(shape->height - 1 - r) * row_bytes, nullptr);
    }
  }
  return true;
}

std::optional<Bytes> dib_to_png_or_throw(std::span<const std::uint8_t> dib, std::uint64_t max_pixels) {
  const auto layout = read_dib_layout(dib, max_pixels);
  if (!layout) return std::nullopt;
  const bool keep_alpha = layout->bytes_per_pixel == 4 && any_alpha(dib, *layout);

  Bytes out;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(layout->width) * 4);
  WriteHandles handles;
  handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (handles.png == nullptr) return std::nullopt;
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return std::nullopt;
  png_set_write_fn(handles.png, &out, append_to_bytes, flush_nothing);
  // max_pixels is the only limit on the shape of a picture.
  png_set_user_limits(handles.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (!encode_png(handles.png, handles.info, dib, *layout, keep_alpha, row.data())) return std::nullopt;
  return out;
}

std::optional<Bytes> png_to_dib_or_throw(std::span<const std::uint8_t> png, std::uint64_t max_pixels) {
  ReadSource source{png, 0};
  ReadHandles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (handles.png == nullptr) return std::nullopt;
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return std::nullopt;
  png_set_read_fn(handles.png, &source, read_from_source);
  png_set_user_limits(handles.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Only the pixels and their transparency are used. The other chunks are
  // skipped unread, so a small file cannot make libpng inflate or keep
  // large texts, profiles or palettes of suggestions.
  static constexpr png_byte kUnusedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                              "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(handles.png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks,
                              static_cast<int>(sizeof kUnusedChunks / 5));
  png_set_keep_unknown_chunks(handles.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);

  PngShape shape;
  if (!read_png_header(handles.png, handles.info, &shape)) return std::nullopt;
  std::uint64_t pixels = 0;
  std::uint64_t pixel_bytes = 0;
  std::uint64_t total = 0;
  if (!mul(shape.width, shape.height, pixels) || pixels > max_pixels) return std::nullopt;
  if (!mul(pixels, 4, pixel_bytes) || pixel_bytes > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (!add(pixel_bytes, kInfoHeaderSize, total) || total > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  if (!request_bgra(handles.png, handles.info, &shape)) return std::nullopt;

  Bytes dib(static_cast<std::size_t>(total), 0);
  std::uint8_t* h = dib.data();
  put_u32(h + 0, kInfoHeaderSize);
  put_u32(h + 4, shape.width);
  put_u32(h + 8, shape.height);
  put_u16(h + 12, 1);
  put_u16(h + 14, 32);
  put_u32(h + 16, kBiRgb);
  put_u32(h + 20, static_cast<std::uint32_t>(pixel_bytes));
  put_u32(h + 24, static_cast<std::uint32_t>(kPixelsPerMetre));
  put_u32(h + 28, static_cast<std::uint32_t>(kPixelsPerMetre));
  if (!read_png_rows(handles.png, &shape, h + kInfoHeaderSize)) return std::nullopt;
  return dib;
}

}  // namespace

std::optional<Bytes> dib_to_png(std::span<const std::uint8_t> dib, std::uint64_t max_pixels) {
  try {
    return dib_to_png_or_throw(dib, max_pixels);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Bytes> png_to_dib(std::span<const std::uint8_t> png, std::uint64_t max_pixels) {
  try {
    return png_to_dib_or_throw(png, max_pixels);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pavrel::win
