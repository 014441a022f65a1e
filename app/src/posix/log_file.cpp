#include <cstdio>

#include "pavrel/app/log.hpp"

namespace pavrel::app {

std::FILE* open_log_file(const std::filesystem::path& file) { return std::fopen(file.c_str(), "ab"); }

}  // namespace pavrel::app
