#include "pavrel/app/help_topics.hpp"

#include <algorithm>

namespace pavrel::app {

bool valid_help_topic(std::string_view topic) {
  return !topic.empty() && std::all_of(topic.begin(), topic.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

std::string help_url(const std::optional<std::string>& topic) {
  if (topic && valid_help_topic(*topic)) return "help.html#" + *topic;
  return "help.html";
}

}  // namespace pavrel::app
