#include "ostrel/util/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "ostrel/util/read.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(FileNames, TmpAndBakSiblings) {
    const std::vector<std::pair<fs::path, fs::path>> tmp = {
        {"config.json", "config.tmp"},    {"/x/pending_jobs.json", "/x/pending_jobs.tmp"},
        {"a.b.json", "a.b.tmp"},          {"name", "name.tmp"},
        {"dir.d/name", "dir.d/name.tmp"}, {"job.tmp", "job.tmp.tmp"},  // never the target itself
    };
    for (const auto& [target, want] : tmp) EXPECT_EQ(tmp_path_for(target), want) << target;
    EXPECT_EQ(bak_path_for("config.json"), "config.json.bak");
    EXPECT_EQ(bak_path_for("/r/config_parkour.json"), "/r/config_parkour.json.bak");
}

class Files : public testing::RootTest {
protected:
    fs::path cfg() const { return root() / "config.json"; }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Makes every write of the temporary file fail (no space left on the device).
    void break_tmp_writes(const fs::path& target) { full_.emplace(tmp_path_for(target)); }
    std::optional<testing::FullDisk> full_;
};

// The program's own files are read as they stand: a link put in their place is refused, never followed.
TEST_F(Files, OwnFilesAreReadWithoutFollowingALink) {
    write_file(root() / "real.json", "{}");
    fs::create_symlink(root() / "real.json", root() / "linked.json");
    fs::create_symlink(root() / "nowhere.json", root() / "dangling.json");
    EXPECT_EQ(read_own_file(root() / "real.json", SMALL_FILE_MB), "{}");
    for (const char* name : {"linked.json", "dangling.json"}) {
        const fs::path p = root() / name;
        try {
            read_own_file(p, SMALL_FILE_MB);
            ADD_FAILURE() << name << ": read through the link";
        } catch (const FileRefused& e) {
            EXPECT_EQ(std::string(e.what()), p.string() + " is a link, not a file.") << name;
        }
    }
    EXPECT_EQ(read_file(root() / "linked.json"), "{}");  // the outside reader still follows
}

// Finding a game's or a server's files: a link to a file counts, and a path that cannot be looked
// at (through a file, a dangling link, a link loop) is absent rather than an error.
TEST_F(Files, IsFileTakesRegularFilesAndLinksToThem) {
    write_file(root() / "game.exe", "MZ");
    fs::create_directory(root() / "folder");
    fs::create_symlink(root() / "game.exe", root() / "linked.exe");
    fs::create_symlink(root() / "folder", root() / "linked_folder");
    fs::create_symlink(root() / "nowhere.exe", root() / "dangling.exe");
    fs::create_symlink(root() / "loop", root() / "loop");
    testing::make_fifo(root() / "pipe");
    const struct {
        const char* path;
        bool file;
    } cases[] = {
        {"game.exe", true},      {"linked.exe", true}, {"folder", false}, {"linked_folder", false},
        {"dangling.exe", false}, {"loop", false},      {"pipe", false},   {"missing.exe", false},
        {"game.exe/x", false},   {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_file(c.path[0] ? root() / c.path : fs::path()), c.file) << c.path;
}

TEST_F(Files, WriteAtomicCreatesAndReplaces) {
    write_atomic(cfg(), "one");
    EXPECT_EQ(read_file(cfg()), "one");
    write_atomic(cfg(), "two\n");
    EXPECT_EQ(read_file(cfg()), "two\n");
    write_atomic(cfg(), "");
    EXPECT_EQ(read_file(cfg()), "");
    EXPECT_EQ(listing(), std::vector<std::string>{"config.json"});
}

TEST_F(Files, WriteAtomicGivesTheFileModeAskedFor) {
    const auto bits = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    write_atomic(cfg(), "plain");
    const fs::perms usual = bits(cfg());
    // A ".tmp" left behind with wider bits must not pass them on to a file that holds a secret.
    write_file(tmp_path_for(root() / "secret.json"), "stale");
    fs::permissions(tmp_path_for(root() / "secret.json"),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_atomic(root() / "secret.json", "token", 0600);
    EXPECT_EQ(bits(root() / "secret.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(root() / "secret.json"), "token");
    write_atomic(cfg(), "again");
    EXPECT_EQ(bits(cfg()), usual);
}

// The flush of the folder after the rename is part of the write: a caller that goes on relies on
// it, so its failure is thrown, with the file it could not make durable named.
TEST_F(Files, WriteAtomicThrowsWhenTheFolderCannotBeFlushed) {
    write_file(cfg(), "old");
    detail::fsync_hook = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        return 0;
    };
    try {
        write_atomic(cfg(), "new");
        ADD_FAILURE() << "a failed flush of the folder was dropped";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::io_error));
        EXPECT_EQ(e.path1(), cfg());
    }
    detail::fsync_hook = nullptr;
    EXPECT_EQ(read_file(cfg()), "new");
    EXPECT_EQ(listing(), std::vector<std::string>{"config.json"});
}

TEST_F(Files, FailedWriteLeavesTargetAndNoTmp) {
    write_file(cfg(), "old");
    break_tmp_writes(cfg());
    EXPECT_THROW(write_atomic(cfg(), "new"), fs::filesystem_error);
    EXPECT_EQ(read_file(cfg()), "old");
    EXPECT_EQ(listing(), std::vector<std::string>{"config.json"});

    // A folder where the file should be: refused and left alone, no .tmp behind.
    fs::create_directory(root() / "state.json");
    EXPECT_THROW(write_atomic(root() / "state.json", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(root() / "state.json"));
    EXPECT_FALSE(fs::exists(root() / "state.tmp"));

    // A folder in place of the temporary file is not removed either.
    fs::create_directory(root() / "jobs.tmp");
    write_file(root() / "jobs.json", "old");
    EXPECT_THROW(write_atomic(root() / "jobs.json", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(root() / "jobs.tmp"));
    EXPECT_EQ(read_file(root() / "jobs.json"), "old");

    EXPECT_THROW(write_atomic(root() / "no" / "such.json", "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "no"));
}

// The ".tmp" name is the program's own, for every writer of the file rule: whatever stands there
// goes without being followed (the file elsewhere it leads to is never touched), and the write goes
// on; a folder there is not the program's to empty and is named with what to remove.
TEST_F(Files, WhateverStandsAtTheTmpNameGoesButAFolder) {
    const fs::path outside = root() / "outside" / "kept.json";
    struct Writer {
        const char* name;
        std::function<void(const fs::path&)> write;
        bool writes;  // the target holds the new text afterwards (probe_write leaves it alone)
    };
    const Writer writers[] = {
        {"write_atomic", [](const fs::path& t) { write_atomic(t, "new"); }, true},
        {"replace_file", [](const fs::path& t) { replace_file(t, "new"); }, true},
        {"probe_write", [](const fs::path& t) { probe_write(t); }, false},
        // A scratch name of the program's own goes the same way (here the ".tmp", renamed after).
        {"write_scratch",
         [](const fs::path& t) {
             write_scratch(tmp_path_for(t), "new");
             fs::rename(tmp_path_for(t), t);
         },
         true},
        {"copy_to_scratch",
         [&](const fs::path& t) {
             write_file(root() / "source", "new");
             copy_to_scratch(root() / "source", tmp_path_for(t));
             fs::rename(tmp_path_for(t), t);
         },
         true},
    };
    struct Standing {
        const char* what;
        std::function<void(const fs::path& tmp)> make;
        bool folder;
        bool blocks_an_open;  // a writer that opened what stands there would wait for a reader
    };
    const Standing standing[] = {
        {"a link to a file", [&](const fs::path& tmp) { fs::create_symlink(outside, tmp); }, false, false},
        {"a dangling link", [&](const fs::path& tmp) { fs::create_symlink(root() / "nowhere", tmp); }, false, false},
        {"a link to a folder", [&](const fs::path& tmp) { fs::create_symlink(outside.parent_path(), tmp); }, false,
         false},
        {"a hard link to a file", [&](const fs::path& tmp) { fs::create_hard_link(outside, tmp); }, false, false},
        {"a leftover file", [](const fs::path& tmp) { write_file(tmp, "half a write"); }, false, false},
        {"a pipe", [](const fs::path& tmp) { testing::make_fifo(tmp); }, false, true},
        {"an empty folder", [](const fs::path& tmp) { fs::create_directory(tmp); }, true, false},
        {"a folder with content",
         [](const fs::path& tmp) { write_file(tmp / "inner" / "file", "someone's"); }, true, false},
    };
    for (const Writer& w : writers)
        for (const Standing& s : standing) {
            // Before the ".tmp" was made anew, a writer other than the probe waited on a pipe for good.
            if (s.blocks_an_open && w.writes) continue;
            SCOPED_TRACE(std::string(w.name) + ", " + s.what);
            fs::remove_all(root() / "outside");
            write_file(outside, "theirs");
            const fs::path target = root() / "pending_jobs.json";
            const fs::path tmp = tmp_path_for(target);
            fs::remove_all(tmp);
            write_file(target, "old");
            s.make(tmp);
            if (s.folder) {
                try {
                    w.write(target);
                    ADD_FAILURE() << "written past the folder";
                } catch (const FileRefused& e) {
                    EXPECT_EQ(std::string(e.what()), tmp.string() + " is a folder where a temporary file goes; remove it.");
                    EXPECT_EQ(e.code(), std::errc::is_a_directory);
                }
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp)));
                EXPECT_EQ(read_file(target), "old");
            } else {
                EXPECT_NO_THROW(w.write(target));
                EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << "the .tmp name is left taken";
                EXPECT_EQ(read_file(target), w.writes ? "new" : "old");
            }
            EXPECT_EQ(read_file(outside), "theirs");
            EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside.parent_path()), {}),
                      std::vector<fs::path>{outside});
        }
}

// A copy keeps the source's permission bits and times, set on the new file itself.
TEST_F(Files, CopyToScratchKeepsBitsAndTimes) {
    const fs::path source = root() / "plugin.jar";
    write_file(source, "the plugin");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const timespec times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const fs::path part = root() / "plugins" / "plugin.jar.part";
    fs::create_directories(part.parent_path());
    copy_to_scratch(source, part);
    struct stat st {};
    ASSERT_EQ(::stat(part.c_str(), &st), 0);  // before a read can change the access time
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
    EXPECT_EQ(read_file(part), "the plugin");
    // What is no regular file is not copied, and leaves nothing behind.
    testing::make_fifo(root() / "pipe");
    EXPECT_THROW(copy_to_scratch(root() / "pipe", root() / "pipe.part"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "pipe.part")));
}

// Numbered copies never replace one another: each new one takes the number after the highest in
// the folder (a gap stays a gap, so the newest has the highest number), a copy of the same bytes is
// not made twice, and what sits at a copy's name is never opened (a FIFO would block).
TEST_F(Files, NumberedCopiesAreNeverReplaced) {
    const fs::path jobs = root() / "jobs.json";
    EXPECT_EQ(numbered_copy_name(jobs, "rejected", 1), root() / "jobs.rejected.json");
    EXPECT_EQ(numbered_copy_name(jobs, "rejected", 7), root() / "jobs.rejected.7.json");
    EXPECT_EQ(numbered_copy_name(root() / "jobs.journal", "corrupt", 2), root() / "jobs.corrupt.2.journal");

    EXPECT_EQ(keep_copy(jobs, "rejected", "one"), root() / "jobs.rejected.json");
    EXPECT_EQ(keep_copy(jobs, "rejected", "one"), root() / "jobs.rejected.json");  // the same bytes
    ASSERT_EQ(::mkfifo((root() / "jobs.rejected.3.json").c_str(), 0600), 0);
    EXPECT_EQ(keep_copy(jobs, "rejected", "two"), root() / "jobs.rejected.4.json");
    EXPECT_EQ(read_file(root() / "jobs.rejected.4.json"), "two");

    write_file(jobs, "damaged");
    EXPECT_EQ(move_aside(jobs, "corrupt"), root() / "jobs.corrupt.json");
    fs::create_directory(jobs);  // whatever the file is
    EXPECT_EQ(move_aside(jobs, "corrupt"), root() / "jobs.corrupt.2.json");
    EXPECT_TRUE(fs::is_directory(root() / "jobs.corrupt.2.json"));
    EXPECT_EQ(read_file(root() / "jobs.corrupt.json"), "damaged");

    // No number left, or a full disk: the reason, and nothing moved or half written.
    write_file(jobs, "damaged again");
    fs::create_directory(root() / "jobs.corrupt.1000.json");
    try {
        move_aside(jobs, "corrupt");
        ADD_FAILURE() << "moved";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the numbered copies have reached jobs.corrupt.1000.json, the last name a copy may take");
    }
    EXPECT_EQ(read_file(jobs), "damaged again");
    break_tmp_writes(root() / "jobs.rejected.5.json");
    try {
        keep_copy(jobs, "rejected", "three");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write jobs.rejected.5.json: No space left on device");
    }
    EXPECT_FALSE(fs::exists(root() / "jobs.rejected.5.json"));
}

TEST_F(Files, SectionWriterRewritesWholeFileAsPythonWould) {
    write_file(cfg(),
               "\xef\xbb\xbf{\r\n\"b\": \"Gr\xc3\xbc\xc3\x9f"
               "e\",   \"sounds\": {\"old\": 1},\r\n \"a\": 1}\r\n");
    Json sounds = Json::object();
    sounds["gifts"] = Json::object();
    sounds["gifts"]["Rose"] = "rose.wav";
    write_config_section(cfg(), "sounds", sounds);
    EXPECT_EQ(read_file(cfg()),
              "{\n  \"b\": \"Gr\\u00fc\\u00dfe\",\n  \"sounds\": {\n    \"gifts\": {\n      \"Rose\": "
              "\"rose.wav\"\n"
              "    }\n  },\n  \"a\": 1\n}");
    write_config_section(cfg(), "gameplay", Json::object());
    EXPECT_EQ(parse_json(read_file(cfg())).back(), Json::object());
    edit_config(cfg(), [](Json& j) { j["a"] = 2.0; });
    EXPECT_NE(read_file(cfg()).find("\"a\": 2.0,"), std::string::npos);
    EXPECT_EQ(listing(), std::vector<std::string>{"config.json"});
}

TEST_F(Files, SectionWriterRefusesBrokenFilesAndKeepsThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty"},
        {"{\"a\": 1,,}", "malformed"},
        {"[1, 2]", "not an object"},
        {"{\"a\": \"\xff\"}", "not UTF-8"},
    };
    for (const auto& [content, why] : cases) {
        write_file(cfg(), content);
        EXPECT_ANY_THROW(write_config_section(cfg(), "sounds", Json::object())) << why;
        EXPECT_EQ(read_file(cfg()), content) << why;
        EXPECT_EQ(listing(), std::vector<std::string>{"config.json"}) << why;
    }
    write_file(cfg(), "{}");
    EXPECT_THROW(edit_config(cfg(), [](Json&) { throw std::runtime_error("refused"); }), std::runtime_error);
    EXPECT_EQ(read_file(cfg()), "{}");
    EXPECT_THROW(write_config_section(root() / "missing.json", "s", 1), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "missing.json"));
}

TEST_F(Files, WritersOfOneFileDoNotInterleave) {
    write_file(cfg(), "{\"n\": 0}");
    // Two spellings of one path share one lock.
    const fs::path other = root() / "." / "config.json";
    auto bump = [](fs::path p) {
        for (int i = 0; i < 100; ++i) edit_config(p, [](Json& j) { j["n"] = j["n"].get<int>() + 1; });
    };
    std::thread t1(bump, cfg());
    std::thread t2(bump, other);
    t1.join();
    t2.join();
    EXPECT_EQ(parse_json(read_file(cfg()))["n"], 200);
}

// The same key names appear nested earlier (an action called "mobs", "gifts" inside "sounds",
// inside a text); only direct members of each object on the path count.
const std::string kConfig = R"({
  "actions": {"mobs": {"type": "summon", "max_active": 3}, "brace": "}{\"", "bosses": {}},
  "sounds": {"gifts": {"Rose": "a.wav"}, "list": [{"mobs": 1}, "]"]},
  "note": "\"mobs\": {\"max_active\": 7}",
  "m\u006fbs": {"lifetime_s": 60,
    "max_active" :  40 },
  "gifts": {"Rose": ["spawn", "tnt"]},
  "bosses": {"max_per_type": {"wither": 1}, "max_total": 5.0, "empty": {}},
  "tail": -1e2
})";

TEST(FindValueSpan, DirectMembersOnly) {
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
        {{"mobs", "max_active"}, "40"},
        {{"mobs", "lifetime_s"}, "60"},
        {{"gifts"}, R"({"Rose": ["spawn", "tnt"]})"},
        {{"gifts", "Rose"}, R"(["spawn", "tnt"])"},
        {{"bosses", "max_total"}, "5.0"},
        {{"bosses", "max_per_type", "wither"}, "1"},
        {{"bosses", "empty"}, "{}"},
        {{"actions", "brace"}, R"("}{\"")"},
        {{"note"}, R"("\"mobs\": {\"max_active\": 7}")"},
        {{"tail"}, "-1e2"},
        {{"mobs", "type"}, std::nullopt},
        {{"max_active"}, std::nullopt},
        {{"wither"}, std::nullopt},
        {{"missing"}, std::nullopt},
        {{"mobs", "max_active", "x"}, std::nullopt},
        {{"gifts", "Rose", "0"}, std::nullopt},
    };
    for (const auto& [path, want] : cases) {
        auto span = find_value_span(kConfig, path);
        std::string name = path.empty() ? "" : path[0] + (path.size() > 1 ? "." + path[1] : "");
        ASSERT_EQ(span.has_value(), want.has_value()) << name;
        if (span) {
            EXPECT_EQ(kConfig.substr(span->begin, span->end - span->begin), *want) << name;
        }
    }
    auto whole = find_value_span(kConfig, {});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->begin, 0u);
    EXPECT_EQ(whole->end, kConfig.size());
}

TEST(FindValueSpan, LastOfRepeatedKeysAndOddTexts) {
    const std::string dup = R"({"mobs": {"max_active": 1}, "mobs": {"max_active": 2}})";
    auto span = find_value_span(dup, {"mobs", "max_active"});
    ASSERT_TRUE(span);
    EXPECT_EQ(dup.substr(span->begin, span->end - span->begin), "2");
    for (const std::string text : {"", "   ", "[1]", "\"mobs\"", "null"})
        EXPECT_FALSE(find_value_span(text, {"mobs"})) << text;
}

TEST(FindValueSpan, TextEndingInsideTheScanIsNotClosed) {
    struct Case {
        std::string text;
        std::vector<std::string> path;
        int line, column;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"{\"mobs\": {\"max_active\": 3},\n \"bosses\": {\"max_total\": 5",
         {"bosses", "max_total"},
         2,
         12,
         "Unterminated object starting at"},
        {"{\"mobs\": {\"max_active\": 3},\n \"bosses\": {\"max_total\": 5",
         {"mobs", "max_active"},
         2,
         12,
         "Unterminated object starting at"},
        {"{\"bosses\": {\"x\": \"}", {"bosses"}, 1, 18, "Unterminated string starting at"},
        {"{\"a\": [1, {\"b\": 2}", {"bosses"}, 1, 7, "Unterminated array starting at"},
        {"{", {"bosses"}, 1, 1, "Unterminated object starting at"},
    };
    for (const auto& c : cases) {
        try {
            find_value_span(c.text, c.path);
            ADD_FAILURE() << c.text;
        } catch (const JsonSyntaxError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_EQ(e.column, c.column) << c.text;
            EXPECT_EQ(e.description, c.description) << c.text;
        }
    }
    // Any cut of a real file gives a span or that error, never a crash.
    for (std::size_t n = 0; n <= kConfig.size(); ++n) {
        try {
            auto span = find_value_span(kConfig.substr(0, n), {"bosses", "max_total"});
            if (span) {
                EXPECT_LE(span->end, n);
            }
        } catch (const JsonSyntaxError&) {
        }
    }
}

// Replaces the number at `path` the way the limits save does.
std::string set_number(const std::string& text, const std::vector<std::string>& path,
                       const std::string& value) {
    auto span = find_value_span(text, path);
    if (!span) throw std::runtime_error("missing");
    return text.substr(0, span->begin) + value + text.substr(span->end);
}

TEST_F(Files, TextPreservingWriterKeepsEveryOtherByte) {
    write_file(cfg(), "\xef\xbb\xbf" + kConfig);  // a BOM, which is dropped
    std::string result = patch_config_text(cfg(), true, [](const std::string& old) {
        return set_number(old, {"mobs", "max_active"}, "80");
    });
    std::string want = kConfig;
    want.replace(want.find("40 }"), 2, "80");
    EXPECT_EQ(result, want);
    EXPECT_EQ(read_file(cfg()), want);
    EXPECT_EQ(read_file(bak_path_for(cfg())), kConfig);
    EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.bak"}));

    // CR LF is read as LF; without backup no .bak is touched.
    write_file(cfg(), "{\r\n  \"tiktok\": {\"username\": \"old\"}\r\n}");
    patch_config_text(cfg(), false, [](const std::string& old) {
        return set_number(old, {"tiktok", "username"}, "\"new\"");
    });
    EXPECT_EQ(read_file(cfg()), "{\n  \"tiktok\": {\"username\": \"new\"}\n}");
    EXPECT_EQ(read_file(bak_path_for(cfg())), kConfig);
}

TEST_F(Files, TextPreservingWriterWritesNothingWhenRefusedOrUnchanged) {
    const std::string original = "\xef\xbb\xbf{\"mobs\": {\"max_active\": 40}}";
    write_file(cfg(), original);
    patch_config_text(cfg(), true, [](const std::string& old) { return old; });
    EXPECT_THROW(patch_config_text(cfg(), true,
                                   [](const std::string&) -> std::string { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_THROW(patch_config_text(cfg(), true,
                                   [](const std::string& old) {
                                       return set_number(old, {"mobs", "max_active"}, "8,");
                                   }),
                 JsonSyntaxError);
    EXPECT_EQ(read_file(cfg()), original);
    EXPECT_EQ(listing(), std::vector<std::string>{"config.json"});

    // The new file cannot be written: the old file stays, the backup holds the old text.
    break_tmp_writes(cfg());
    EXPECT_THROW(patch_config_text(cfg(), true,
                                   [](const std::string& old) {
                                       return set_number(old, {"mobs", "max_active"}, "9");
                                   }),
                 fs::filesystem_error);
    EXPECT_EQ(read_file(cfg()), original);
    EXPECT_EQ(read_file(bak_path_for(cfg())), original.substr(3));
    EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.bak"}));
}

}  // namespace
}  // namespace ostrel
