#include "pavrel/proto/input_records.hpp"

namespace pavrel {

std::string_view input_refusal_display_name(InputRefusal refusal) {
  switch (refusal) {
    case InputRefusal::covered: return "Covered";
    case InputRefusal::onOtherSpace: return "OnOtherSpace";
    case InputRefusal::elevated: return "Elevated";
  }
  return "Covered";
}

}  // namespace pavrel
