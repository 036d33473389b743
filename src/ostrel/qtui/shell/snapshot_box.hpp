#pragma once

// The last snapshot, kept for readers on other threads (the overlay web server's request threads):
// replaced whole under a mutex, never changed in place; a reader gets the old or the new one.

#include <memory>
#include <mutex>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::shell {

class SnapshotBox {
public:
    void set(std::shared_ptr<const Json> s) {
        std::lock_guard lock(mu_);
        snap_ = std::move(s);
    }
    std::shared_ptr<const Json> get() const {
        std::lock_guard lock(mu_);
        return snap_;
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<const Json> snap_;
};

}  // namespace ostrel::qtui::shell
