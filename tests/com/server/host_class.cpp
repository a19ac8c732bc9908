// The embedded host as the test server's application class. Like the real host, one
// running application answers every activation while it lives. Its scripting dialogs
// are answered from the environment, so that a test needs no clicks:
//   SWAPWRIGHT_TEST_DIALOG=cancel     the user cancels
//   SWAPWRIGHT_TEST_DIALOG=2          confirmed with button 2 of the one group (commas for more
//   groups)
#include "host_class.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/embedded.h"

namespace comserver {
namespace {

constexpr const char* kAnswerVariable = "SWAPWRIGHT_TEST_DIALOG";

class EnvironmentPresenter final : public host::DialogPresenter {
 public:
  std::optional<std::vector<int>> present(const host::DialogView& view) override {
    const char* set = std::getenv(kAnswerVariable);
    std::string answer = set ? set : "";
    if (answer.empty())
      throw host::Failure("Show", host::Operation::Call,
                          std::string("the test server has no answer for the dialog: set ") +
                              kAnswerVariable + " to cancel or to the chosen buttons");
    if (answer == "cancel") return std::nullopt;
    std::vector<int> chosen;
    std::size_t at = 0;
    while (at <= answer.size()) {
      std::size_t comma = answer.find(',', at);
      std::string part =
          answer.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      char* end = nullptr;
      long n = std::strtol(part.c_str(), &end, 10);
      if (part.empty() || *end != '\0')
        throw host::Failure(
            "Show", host::Operation::Call,
            std::string(kAnswerVariable) + " is \"" + answer + "\": not a list of numbers");
      chosen.push_back(static_cast<int>(n));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (chosen.size() != view.groups.size())
      throw host::Failure("Show", host::Operation::Call,
                          std::string(kAnswerVariable) + " answers " +
                              std::to_string(chosen.size()) + " groups; the dialog has " +
                              std::to_string(view.groups.size()));
    return chosen;
  }
};

EnvironmentPresenter presenter;
std::weak_ptr<host::Dispatch> running;

}  // namespace

host::Object makeHostApplication() {
  if (auto live = running.lock()) return host::Object(std::move(live));
  host::embedded::HostConfig config;  // the state folder from SWAPWRIGHT_HOST_DIR
  config.presenter = &presenter;
  host::Object app = host::embedded::activate(config);
  running = app.shared();
  return app;
}

}  // namespace comserver
