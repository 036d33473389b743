#include "fake_window_services.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::testing {

void FakeScheduler::single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) {
    calls.push_back({ms, context, std::move(what), std::move(fn)});
}

void FakeScheduler::fire_all() {
    for (std::size_t i = 0; i < calls.size(); ++i) fire(i);
}

void FakeScheduler::fire(std::size_t index) {
    if (calls.at(index).fired || !calls.at(index).context) return;
    calls[index].fired = true;
    auto fn = calls[index].fn;  // the call may schedule more (calls may grow)
    fn();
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

bool FakeWindowServices::confirm(const std::string& title, const std::string& text, const std::string& ok) {
    shown.push_back("confirm|" + title + "|" + text);
    confirm_ok.push_back(ok);
    if (confirm_answers.empty()) return false;
    const bool a = confirm_answers.front();
    confirm_answers.pop_front();
    return a;
}

bool FakeWindowServices::confirm_warn(const std::string& title, const std::string& text,
                                      const std::string& ok) {
    shown.push_back("warn|" + title + "|" + text + "|" + ok);
    if (confirm_answers.empty()) return false;
    const bool a = confirm_answers.front();
    confirm_answers.pop_front();
    return a;
}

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

std::any FakeWindowServices::take_held(const std::string& name) {
    auto it = held_.find(name);
    if (it == held_.end()) throw std::logic_error("FakeWindowServices: no held call of " + name);
    std::any p = std::move(it->second);
    held_.erase(it);
    return p;
}

}  // namespace ostrel::testing
