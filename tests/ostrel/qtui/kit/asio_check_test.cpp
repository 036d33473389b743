// Window sources never reach Boost.Asio or Beast, not even through an engine header: such a unit
// costs 7 to 11 s to compile and drags the loop's types into the window. This check preprocesses
// every window entry of compile_commands.json with its own flags and lists the headers it reads.
// (-M, not -MM: -MM leaves out headers found in system folders, and Debian puts Boost there.)

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit_test.hpp"

extern char** environ;

namespace ostrel::qtui {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string directory;
    std::string file;
    std::vector<std::string> args;
};

// Splits a compile command as a POSIX shell would (quotes and backslashes).
std::vector<std::string> split_command(const std::string& command) {
    std::vector<std::string> out;
    std::string cur;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                cur += c;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < command.size())
                cur += command[++i];
            else
                cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            cur += command[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) out.push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(cur);
    return out;
}

// The sources a unity batch of CMake's (Unity/unity_N_cxx.cxx) includes; none for another file.
std::vector<fs::path> batch_members(const fs::path& file) {
    std::vector<fs::path> out;
    if (file.parent_path().filename() != "Unity" || file.extension() != ".cxx") return out;
    std::ifstream in(file);
    const std::string open = "#include \"";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(open) && line.ends_with("\"")) {
            out.emplace_back(line.substr(open.size(), line.size() - open.size() - 1));
        }
    }
    return out;
}

// The entries whose source lies under `under` (a path relative to the source tree). A unity batch
// counts as one entry per source it includes, with the batch's flags.
std::vector<Entry> entries_under(const nlohmann::json& commands, const fs::path& source_dir,
                                 const std::string& under) {
    std::vector<Entry> out;
    std::string prefix = (source_dir / under).lexically_normal().string();
    for (const auto& e : commands) {
        fs::path file = e.at("file").get<std::string>();
        std::string dir = e.at("directory").get<std::string>();
        if (file.is_relative()) file = fs::path(dir) / file;
        std::vector<std::string> args = e.contains("arguments")
                                            ? e.at("arguments").get<std::vector<std::string>>()
                                            : split_command(e.at("command").get<std::string>());
        std::vector<fs::path> members = batch_members(file);
        if (members.empty()) members.push_back(file);
        for (const fs::path& member : members) {
            const std::string source = member.lexically_normal().string();
            if (!source.starts_with(prefix)) continue;
            std::vector<std::string> own = args;
            for (auto& a : own)
                if ((fs::path(dir) / a).lexically_normal() == file.lexically_normal()) a = source;
            out.push_back({dir, source, std::move(own)});
        }
    }
    return out;
}

// The Boost.Asio and Beast headers that the entry's unit reads.
std::vector<std::string> asio_headers(const Entry& entry) {
    std::vector<std::string> argv;
    for (std::size_t i = 0; i < entry.args.size(); ++i) {
        const std::string& a = entry.args[i];
        if (i == 0 && fs::path(a).filename() == "ccache") continue;
        if (a == "-o" || a == "-MF" || a == "-MT" || a == "-MQ") {
            ++i;
            continue;
        }
        if (a == "-c" || a == "-MD" || a == "-MMD") continue;
        argv.push_back(a);
    }
    argv.push_back("-M");
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addchdir_np(&actions, entry.directory.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        throw std::runtime_error("cannot run " + argv[0]);
    }
    std::string deps;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) deps.append(buf, std::size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("preprocessing failed: " + entry.file);

    std::vector<std::string> found;
    for (const auto& word : split_command(deps)) {
        if (word.find("boost/asio") != std::string::npos || word.find("boost/beast") != std::string::npos) {
            found.push_back(word);
        }
    }
    return found;
}

// The window sources in units of their own, one per set of compile flags (a library): each unit
// includes every source of its set, so the include graph is read once per library, not once per
// source. A unit that reaches Asio is looked at source by source, to name the culprit.
struct Group {
    Entry unit;
    std::vector<Entry> members;
};

std::vector<Group> grouped(const std::vector<Entry>& entries, const fs::path& folder) {
    std::vector<Group> groups;
    std::vector<std::vector<std::string>> keys;
    static const std::string SOURCE = "\x01source";
    for (const Entry& e : entries) {
        std::vector<std::string> key;
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            const std::string& a = e.args[i];
            if (a == "-o" || a == "-MF" || a == "-MT" || a == "-MQ") {
                ++i;
                continue;
            }
            const bool source = (fs::path(e.directory) / a).lexically_normal().string() == e.file;
            key.push_back(source ? SOURCE : a);
        }
        key.push_back(e.directory);
        auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            keys.push_back(key);
            key.pop_back();
            const fs::path unit = folder / ("window_unit_" + std::to_string(groups.size()) + ".cpp");
            for (auto& a : key)
                if (a == SOURCE) a = unit.string();
            groups.push_back({Entry{e.directory, unit.string(), key}, {}});
            it = keys.end() - 1;
        }
        groups[static_cast<std::size_t>(it - keys.begin())].members.push_back(e);
    }
    for (const Group& g : groups) {
        std::ofstream out(g.unit.file);
        for (const Entry& e : g.members) out << "#include \"" << e.file << "\"\n";
    }
    return groups;
}

nlohmann::json read_commands() {
    std::ifstream in(fs::path(OSTREL_BINARY_DIR) / "compile_commands.json");
    return nlohmann::json::parse(in);
}

TEST(AsioCheck, WindowSourcesReachNoAsio) {
    auto entries = entries_under(read_commands(), OSTREL_SOURCE_DIR, "src/ostrel/qtui/");
    ASSERT_FALSE(entries.empty());
    testing::TempDir tmp;
    const std::vector<Group> groups = grouped(entries, tmp.path());
    std::vector<std::future<std::vector<std::string>>> found;
    for (const Group& g : groups)
        found.push_back(std::async(std::launch::async, [&g] { return asio_headers(g.unit); }));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (found[i].get().empty()) continue;
        for (const auto& e : groups[i].members) {
            auto headers = asio_headers(e);
            EXPECT_TRUE(headers.empty()) << e.file << " reaches " << headers.front();
        }
    }
}

TEST(AsioCheck, OneUnitPerLibraryFindsWhatItsSourcesReach) {
    auto window = entries_under(read_commands(), OSTREL_SOURCE_DIR, "src/ostrel/qtui/");
    ASSERT_FALSE(window.empty());
    testing::TempDir tmp;
    const fs::path bad = tmp.path() / "bad_page.cpp";
    std::ofstream(bad) << "#include \"ostrel/util/async.hpp\"\n";
    // Two sources of one library, the second reaching Asio: one unit, and it reaches Asio.
    Entry second = window.front();
    for (auto& a : second.args)
        if ((fs::path(second.directory) / a).lexically_normal().string() == second.file) a = bad.string();
    second.file = bad.string();
    const std::vector<Group> groups = grouped({window.front(), second}, tmp.path());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members.size(), 2u);
    EXPECT_FALSE(asio_headers(groups[0].unit).empty());
}

TEST(AsioCheck, CatchesASourceThatReachesAsio) {
    auto commands = read_commands();
    auto window = entries_under(commands, OSTREL_SOURCE_DIR, "src/ostrel/qtui/");
    ASSERT_FALSE(window.empty());
    // Only window entries are checked: an engine unit is not one.
    for (const auto& e : window) EXPECT_EQ(e.file.find("/src/ostrel/util/"), std::string::npos);

    // A window unit that includes an engine header which brings Asio in, built with a window
    // unit's flags.
    testing::TempDir tmp;
    fs::path source = tmp.path() / "bad_page.cpp";
    std::ofstream(source) << "#include \"ostrel/util/async.hpp\"\n";
    Entry bad = window.front();
    for (auto& a : bad.args) {
        if (a == window.front().file || fs::path(a).filename() == fs::path(window.front().file).filename()) {
            a = source.string();
        }
    }
    auto headers = asio_headers(bad);
    EXPECT_FALSE(headers.empty());
}

TEST(AsioCheck, CatchesAWindowBridgeSourceReachingAsioThroughAnEngineHeader) {
    // The window library's units (not the kit's) are built with the engine's include paths, so an
    // engine header that pulls Asio in is one #include away.
    auto window = entries_under(read_commands(), OSTREL_SOURCE_DIR, "src/ostrel/qtui/bridge/");
    if (window.empty()) GTEST_SKIP() << "no window bridge sources in this build";
    for (const char* header : {"ostrel/util/async.hpp", "ostrel/controller/app.hpp", "ostrel/server/minecraft.hpp",
                               "ostrel/sim/fake_live.hpp"}) {
        SCOPED_TRACE(header);
        testing::TempDir tmp;
        fs::path source = tmp.path() / "bad_page.cpp";
        std::ofstream(source) << "#include \"" << header << "\"\n";
        Entry bad = window.front();
        for (auto& a : bad.args) {
            if (a == window.front().file || fs::path(a).filename() == fs::path(window.front().file).filename()) {
                a = source.string();
            }
        }
        EXPECT_FALSE(asio_headers(bad).empty());
    }
}

TEST(AsioCheck, SplitsCommands) {
    EXPECT_EQ(
        split_command(R"(/usr/bin/c++ -DV=\"1.3\" -I/a "-I/b c" 'x y' -c f.cpp)"),
        (std::vector<std::string>{"/usr/bin/c++", "-DV=\"1.3\"", "-I/a", "-I/b c", "x y", "-c", "f.cpp"}));
}

}  // namespace
}  // namespace ostrel::qtui
