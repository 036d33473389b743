#include "ostrel/tk/gift_tester.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/ops/gift_test.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::tk {

namespace {

// A failure's text; a bounded wait that ran out gives `no_answer`.
std::string failure_text(std::exception_ptr e, const std::string& no_answer) {
    try {
        std::rethrow_exception(std::move(e));
    } catch (const FutureTimeout&) {
        return no_answer;
    } catch (...) {
        return error_message(std::current_exception());
    }
}

std::string seconds_text(double s) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string GiftTestRunner::no_answer() const {
    return "No answer from the app within " + seconds_text(wait_s_) + " s; the test may still run.";
}

std::string GiftTestRunner::no_check() const {
    return "No answer from the app within " + seconds_text(wait_s_) + " s; the test was not sent.";
}

std::optional<std::string> GiftTestRunner::precheck(bool boss) {
    if (!b_->has_controller()) return engine_absent_text(*b_);
    try {
        return b_->call(ops::gift_test::check(boss)).wait_for(wait_s_);
    } catch (...) {
        return failure_text(std::current_exception(), no_check());
    }
}

std::optional<std::string> GiftTestRunner::operator()(const std::string& label,
                                                      const std::vector<gift_settings::ActionPair>& actions,
                                                      const std::string& sound) {
    if (!b_->has_controller()) return engine_absent_text(*b_);
    try {
        return b_->call(ops::gift_test::send(label, actions, sound)).wait_for(wait_s_);
    } catch (...) {
        return failure_text(std::current_exception(), no_answer());
    }
}

void GiftTestRunner::actionbar(const std::string& text) { b_->post(ops::gift_test::actionbar(text)); }

}  // namespace ostrel::tk
