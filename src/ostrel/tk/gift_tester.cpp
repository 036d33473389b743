#include "ostrel/tk/gift_tester.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/ops/gift_test.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::tk {

namespace {

// A failure's text; a bounded wait that ran out has none.
std::string failure_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(std::move(e));
    } catch (const FutureTimeout&) {
        return "";
    } catch (...) {
        return error_message(std::current_exception());
    }
}

}  // namespace

std::optional<std::string> GiftTestRunner::precheck(bool boss) {
    if (!b_->ready()) return std::string("The app is still starting");
    try {
        return b_->call(ops::gift_test::check(boss)).wait_for(wait_s_);
    } catch (...) {
        return failure_text(std::current_exception());
    }
}

std::optional<std::string> GiftTestRunner::operator()(const std::string& label,
                                                      const std::vector<gift_settings::ActionPair>& actions,
                                                      const std::string& sound) {
    if (!b_->ready()) return std::string("The app is still starting");
    try {
        return b_->call(ops::gift_test::send(label, actions, sound)).wait_for(wait_s_);
    } catch (...) {
        return failure_text(std::current_exception());
    }
}

void GiftTestRunner::actionbar(const std::string& text) { b_->post(ops::gift_test::actionbar(text)); }

}  // namespace ostrel::tk
