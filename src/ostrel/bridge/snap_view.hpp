#pragma once

// Reading the engine snapshot by paths, with the two defaults the window's pages use:
//   value(path, d):    d when the path is absent (a dictionary's get);
//   value_or(path, d): d when the path is absent or its value is false by Python's rule
//                      (null, false, 0, 0.0, "", [], {}).
// No Qt. A step through something that is not an object counts as absent.
//
//   SnapView s(win.snap());
//   std::string state = s.text("tiktok/state", "DISCONNECTED");

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel {

class SnapView {
public:
    explicit SnapView(std::shared_ptr<const Json> snap);

    // The value at `path` ("a/b/c"), null when absent.
    const Json* find(std::string_view path) const;
    bool has(std::string_view path) const { return find(path) != nullptr; }

    Json value(std::string_view path, const Json& fallback) const;
    Json value_or(std::string_view path, const Json& fallback) const;
    // Typed reads with value_or's rule; a value of another type also gives the default.
    std::string text(std::string_view path, const std::string& fallback = {}) const;
    double number(std::string_view path, double fallback = 0.0) const;
    bool truthy(std::string_view path) const;

    const std::shared_ptr<const Json>& snapshot() const { return snap_; }

    // Tests: while recording, every path read that the snapshot lacks is kept (once each, in the
    // order first read), for the snapshot contract test. Process-wide.
    static void record_missing(bool on);
    static std::vector<std::string> missing();

private:
    std::shared_ptr<const Json> snap_;
};

}  // namespace ostrel
