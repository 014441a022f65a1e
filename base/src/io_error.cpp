#include "pavrel/base/io_error.hpp"

namespace pavrel {

std::string IoError::message() const {
  if (!os_code) return text;
  return text + " (os error " + std::to_string(*os_code) + ")";
}

}  // namespace pavrel
