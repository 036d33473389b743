// Operations whose bodies arrive with later pieces of the controller: each does nothing and each
// loop ends at once.

#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"

namespace ostrel::blocks {

Awaitable<std::string> BlockApp::delete_now(std::string) { co_return std::string(); }

Awaitable<void> BlockApp::where_loop() { co_return; }
Awaitable<void> BlockApp::where_pass(std::int64_t) { co_return; }
Awaitable<void> BlockApp::on_plugin_ready() { co_return; }
Awaitable<void> BlockApp::daytime() { co_return; }
std::string BlockApp::lucky_key() const { return {}; }
Awaitable<void> BlockApp::push_lucky() { co_return; }
Awaitable<void> BlockApp::push_warden() { co_return; }
Awaitable<void> BlockApp::poll_lucky_events() { co_return; }

void BlockApp::sound(Job& job) { App::sound(job); }
std::optional<BlockApp::Announcement> BlockApp::announcement(const Job&) const { return std::nullopt; }
Awaitable<void> BlockApp::announce(std::string, std::string, std::string, std::string) { co_return; }

}  // namespace ostrel::blocks
