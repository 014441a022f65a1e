// The real page-message decoder and dispatcher over a test App, on standard
// input and output, for the page harness: each input line is one message
// from the app's own page, each output line one answer. Ends at the end of
// its input, with every call answered.

#include <iostream>
#include <mutex>
#include <string>

#include "pavrel/app/app_command_bodies.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/app/test_app.hpp"

int main() {
  using namespace pavrel::app;
  pavrel::testing::TempFolder folder;
  auto made = testing::make_test_app(folder.path());
  {
    CommandPool pool;
    std::mutex out;
    const auto bodies = make_app_command_bodies(made.app);
    const PageAnswer answer = [&out](std::string text) {
      std::lock_guard held(out);
      std::cout << text << '\n' << std::flush;
    };
    const std::string source = std::string(kAppOrigin) + "/index.html";
    for (std::string line; std::getline(std::cin, line);) handle_page_message(source, line, bodies, pool, answer);
    pool.close();
  }
  made.app->close();
  return 0;
}
