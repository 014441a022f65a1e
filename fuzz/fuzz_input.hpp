// What the fuzz programs share: reading the input a byte or a run at a time,
// and one scratch folder per run.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pavrel::fuzz {

// Reads past the end give zeros and empty runs, so a short input is still a
// whole case.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A folder for the whole run, on memory when there is one (flushes are cheap
// there), removed when the program ends.
inline const std::filesystem::path& scratch_folder(std::string_view name) {
  struct Made {
    std::filesystem::path path;
    explicit Made(std::string_view name) {
      namespace fs = std::filesystem;
      const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
      path = base / ("pavrel-fuzz-" + std::string(name) + "-" + std::to_string(randombytes_random()));
      fs::create_directories(path);
    }
    ~Made() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Made made(name);
  return made.path;
}

}  // namespace pavrel::fuzz
