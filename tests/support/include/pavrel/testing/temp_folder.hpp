#pragma once
// A real, empty temporary folder for one test, deleted with everything in it
// afterwards.

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pavrel::testing {

class TempFolder {
 public:
  TempFolder() {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    std::string name = "pavrel-test-";
    for (unsigned char b : random) name += "0123456789abcdef"[b & 0x0f];
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Everything a file holds, as bytes; empty when it cannot be read.
inline std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pavrel::testing
