// A delivery step on the wire when shut-down begins: its reply is waited for and recorded, so a
// restart never gives it again, and no later step starts.

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace ostrel::testing {
namespace {

// Holds the server's reply to one command until the test lets it go.
struct HeldReply {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false;
    bool released = false;

    std::string hold(const std::string& reply) {
        std::unique_lock lock(mu);
        arrived = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        return reply;
    }
    bool has_arrived() {
        std::lock_guard lock(mu);
        return arrived;
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

TEST_F(AppTest, AStepOnTheWireAtShutdownIsRecordedAndNeverRepeated) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string reply;
        Json action;
    };
    const Case cases[] = {
        {"a give", "give Streamer ", "Gave 1 [Golden Apple] to Streamer",
         Json::parse(R"({"type": "give", "items": [{"item": "golden_apple"}, {"item": "diamond"}]})")},
        {"a Delete Inventory", "clear Streamer", "Removed 3 item(s) from player Streamer",
         Json::parse(R"({"type": "clear"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& a = connected_app();
        a.gifts().make_jobs({{"held", std::make_shared<const Json>(c.action)}}, "anna", "GG");
        a.gifts().save();
        HeldReply held;
        server.on_prefix(c.prefix, [&](const std::string&, MockWorldState&) { return held.hold(c.reply); });
        server.clear_commands();

        a.spawn(a.run_give_jobs(), "items");
        ASSERT_TRUE(until([&] { return held.has_arrived(); }));
        bool stopped = false;
        boost::asio::co_spawn(ctx, a.shutdown(false), [&](std::exception_ptr) { stopped = true; });
        ASSERT_TRUE(until([&] { return a.stopping(); }));
        ctx.run_for(std::chrono::milliseconds(20));  // the cancellation reaches the waiting pass
        EXPECT_FALSE(stopped);                       // shut-down waits for the reply
        held.release();
        ASSERT_TRUE(until([&] { return stopped; }));

        EXPECT_EQ(server.commands().size(), 1u) << ::testing::PrintToString(server.commands());
        ASSERT_EQ(a.gifts().give_jobs.size(), c.action["type"] == "give" ? 1u : 0u);
        if (!a.gifts().give_jobs.empty()) {
            EXPECT_EQ(a.gifts().give_jobs.front().done_items, 1);
        }

        // A restart resumes after the step: the held command is not sent again.
        App& b = connected_app();
        server.clear_replies();
        server.on_prefix(c.prefix, [](const std::string&, MockWorldState&) { return std::string("Gave 1"); });
        run(b.run_give_jobs());
        EXPECT_TRUE(b.gifts().give_jobs.empty());
        std::size_t held_again = 0;
        for (const auto& cmd : server.commands()) held_again += cmd == server.commands().front();
        EXPECT_EQ(held_again, 1u) << ::testing::PrintToString(server.commands());
        run(b.shutdown(false));
    }
}

}  // namespace
}  // namespace ostrel::testing
