#pragma once

// The votable block ids a block-mode controller holds, published for other threads: the controller
// replaces the whole list (set) whenever its own changes, readers on any thread take the current one
// (get) and keep it as long as they like. Header only, no Asio: the bridge and the window include it.
//
//   auto list = std::make_shared<BlockList>();
//   list->set({"stone", "dirt"});            // controller loop
//   auto ids = list->get();                  // GUI thread: a complete, immutable list

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::blocks {

class BlockList {
public:
    using Ids = std::vector<std::string>;

    std::shared_ptr<const Ids> get() const {
        std::lock_guard lock(mu_);
        return ids_;
    }
    void set(Ids ids) {
        auto fresh = std::make_shared<const Ids>(std::move(ids));
        std::lock_guard lock(mu_);
        ids_.swap(fresh);  // `fresh` now holds the old list and frees it after the lock is released
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<const Ids> ids_ = std::make_shared<const Ids>();
};

}  // namespace ostrel::blocks
