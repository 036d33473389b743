// The java-check command's body over places the test makes: nothing found, and a Java 21
// beside a Java 17 in an install folder.

#include <gtest/gtest.h>

#include <sstream>

#include "java_script.hpp"
#include "ostrel/cli/cli.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

// Builds the search input from the given folders alone; other members of Places keep their
// defaults, so a test must put each Java it expects under one of these folders.
java_finder::Places places_with(std::vector<std::string> install_dirs) {
    java_finder::Places p;
    // Every variable reads as unset, so the environment of the machine running the test cannot add
    // a Java to the exact output compared below.
    p.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    p.install_dirs = std::move(install_dirs);
    return p;
}

class JavaCheckBody : public RootTest {};

TEST_F(JavaCheckBody, NothingFound) {
    std::ostringstream out;
    EXPECT_EQ(cli::java_check(out, places_with({})), 1);
    EXPECT_EQ(out.str(), "{\n \"ok\": false,\n \"java\": null,\n \"looked_at\": []\n}\n");
}

TEST_F(JavaCheckBody, FindsTheJava21AndReportsBoth) {
    TempDir tmp;
    const auto base = tmp.path() / "jvm";
    const auto j17 = write_java(base / "jdk-17" / "bin" / "java", java_answer(17));
    const auto j21 = write_java(base / "jdk-21" / "bin" / "java", java_answer(21));
    std::ostringstream out;
    EXPECT_EQ(cli::java_check(out, places_with({base.string()})), 0);
    const std::string label = "folder " + base.string();
    // The Java 21 is listed first, though the 17 was written first and sorts first by name; the 17
    // is still reported after the match.
    EXPECT_EQ(out.str(), "{\n \"ok\": true,\n \"java\": \"" + j21.string() + "\",\n \"looked_at\": [\n  \"" + label +
                             ": " + j21.string() + " -> Java 21\",\n  \"" + label + ": " + j17.string() +
                             " -> Java 17\"\n ]\n}\n");
}

}  // namespace
}  // namespace ostrel::testing
