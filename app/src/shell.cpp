// The Shell's one out-of-line member, so that its virtual table is emitted
// once, here, rather than in every unit that uses it.
#include "pavrel/app/shell.hpp"

namespace pavrel::app {

Shell::~Shell() = default;

}  // namespace pavrel::app
