/*
 * Stands in for the window's services so that a test drives time, job results and dialogs by hand.
 * A delay is queued in the scheduler until the test fires it, and a dialog becomes a line of text.
 * A job call is looked up by name: its scripted answer completes the promise inside the call, or
 * the promise is parked in a multimap until the test completes it or a give-up answers it.
 */
#include "fake_window_services.hpp"

#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "ostrel/ops/save_claim.hpp"

namespace ostrel::testing {

void FakeScheduler::single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) {
    calls.push_back({ms, context, std::move(what), std::move(fn), false, firing_});
}

// Walks by index because a fired call may append to `calls`. With one call "poll" that re-arms
// itself, `known` is 1 and the new entry at index 1 is skipped; in the next round `known` is 2, so
// it fires.
void FakeScheduler::fire_all() {
    const std::size_t known = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i >= known && calls[i].scheduled_by == calls[i].what) continue;
        fire(i);
    }
}

void FakeScheduler::fire(std::size_t index) {
    if (calls.at(index).fired || !calls.at(index).context) return;
    // Marked before running, so a nested fire from inside `fn` cannot run the same call twice.
    calls[index].fired = true;
    auto fn = calls[index].fn;  // the call may schedule more (calls may grow)
    const std::string outer = std::exchange(firing_, calls[index].what);
    fn();
    firing_ = outer;
}

FakeWindowServices::FakeWindowServices()
    : snap(std::make_shared<const Json>(Json::object())), cfg(std::make_shared<const Json>(Json::object())) {
    jobs_ = new qtui::Jobs(&owner_, scheduler_, this,
                           [this](const std::string& title, const std::string& text) { error(title, text); });
}

FakeWindowServices::~FakeWindowServices() = default;

void FakeWindowServices::info(const std::string& title, const std::string& text) {
    shown.push_back("info|" + title + "|" + text);
}

void FakeWindowServices::error(const std::string& title, const std::string& text) {
    shown.push_back("error|" + title + "|" + text);
}

bool FakeWindowServices::next_answer() {
    if (confirm_answers.empty()) return false;
    const bool a = confirm_answers.front();
    confirm_answers.pop_front();
    return a;
}

bool FakeWindowServices::confirm(const std::string& title, const std::string& text, const std::string& ok) {
    shown.push_back("confirm|" + title + "|" + text);
    confirm_ok.push_back(ok);
    return next_answer();
}

bool FakeWindowServices::confirm_warn(const std::string& title, const std::string& text,
                                      const std::string& ok) {
    // The button label is part of this entry and is not added to `confirm_ok`, which lines up with
    // the "confirm|" entries only.
    shown.push_back("warn|" + title + "|" + text + "|" + ok);
    return next_answer();
}

// The start function is ignored, so no backend work runs. A script entry stays after use: later
// calls of the name get the same answer until it is replaced.
void FakeWindowServices::dispatch_job(const std::string& name, std::function<void(Backend&)>,
                                      std::any promise) {
    called.push_back(name);
    auto it = script_.find(name);
    if (it == script_.end()) throw std::logic_error("FakeWindowServices: no answer scripted for job " + name);
    if (!it->second) {
        held_.emplace(name, std::move(promise));
        return;
    }
    it->second(promise);
}

bool FakeWindowServices::give_up(ops::SaveClaim& claim) {
    // The op got there first: it claims the save, writes, answers. The call given up on is the
    // latest of its name (an earlier one may still be held, given up for good).
    for (auto it = claimed_in_time_.begin(); it != claimed_in_time_.end(); ++it) {
        const auto [first, end] = held_.equal_range(it->first);
        if (first == end) continue;
        // Claimed before `abandon()` below.
        claim.claim();
        // Equal keys keep insertion order in a multimap, so the last of the range is the newest
        // call.
        const auto latest = std::prev(end);
        std::any promise = std::move(latest->second);
        held_.erase(latest);
        std::any_cast<Promise<std::string>&>(promise).set_value(it->second);
        claimed_in_time_.erase(it);
        break;
    }
    return claim.abandon();
}

std::any FakeWindowServices::take_held(const std::string& name) {
    auto it = held_.find(name);
    if (it == held_.end()) throw std::logic_error("FakeWindowServices: no held call of " + name);
    std::any p = std::move(it->second);
    held_.erase(it);
    return p;
}

}  // namespace ostrel::testing
