// The cell's one fill: the first Shell stays.
#include "pavrel/app/shell_cell.hpp"

namespace pavrel::app {

void ShellCell::fill(const std::shared_ptr<Shell>& shell) {
  std::shared_ptr<Shell> empty;
  shell_.compare_exchange_strong(empty, shell);
}

}  // namespace pavrel::app
