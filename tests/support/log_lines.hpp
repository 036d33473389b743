#pragma once

// One logger's lines as the window tests read them, collected while the object lives (the
// project's log::Capture underneath).
//
//   ostrel::testing::LogLines gui;                        // "gui", messages only
//   ostrel::testing::LogLines gui("gui", true);           // "INFO Saved TikTok username @x"
//   EXPECT_TRUE(gui.has("Switching the game mode to Block Destruction"));
//   EXPECT_EQ(gui.take(), (std::vector<std::string>{...}));   // and forgets them

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/util/log.hpp"

namespace ostrel::testing {

class LogLines {
public:
    explicit LogLines(std::string name = "gui", bool with_level = false)
        : name_(std::move(name)), with_level_(with_level) {}

    // The lines so far: the message, after "LEVEL " when made with_level.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : cap_.records())
            if (r.name == name_)
                out.push_back(with_level_ ? std::string(log::level_name(r.level)) + " " + r.message()
                                          : r.message());
        return out;
    }
    // The lines so far, forgotten afterwards.
    std::vector<std::string> take() {
        auto out = lines();
        cap_.clear();
        return out;
    }
    bool has(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    void clear() { cap_.clear(); }

private:
    log::Capture cap_;
    std::string name_;
    bool with_level_;
};

}  // namespace ostrel::testing
