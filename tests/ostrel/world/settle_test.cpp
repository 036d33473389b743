// The settle against records and disks that no kill of a change leaves together, against the
// earlier version's own New World cut anywhere, beside a process in the server folder, and with the
// backups folder a link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

const char* const NAMES[] = {"world", "world_nether", "world_the_end"};

// (Each kind of folder with files of sizes of its own: a remnant is told by its files' sizes.)
std::string marker(const std::string& what, const std::string& n) {
    return what + " " + n + (what == "new" ? ", made by its server" : "");
}

void lay(const fs::path& at, const std::string& n, const std::string& what) {
    write_file(at / "marker.txt", marker(what, n));
    if (n == "world") write_file(at / "level.dat", what == "old" ? "111" : what == "copy" ? "222" : "333");
}

// The three folders of one world as laid by `lay`, read from `at`.
std::map<std::string, std::string> world_in(const fs::path& at) {
    std::map<std::string, std::string> out;
    for (const char* n : NAMES)
        for (const auto& [f, bytes] : files_under(at / n)) out[std::string(n) + "/" + f] = bytes;
    return out;
}
std::map<std::string, std::string> world_of(const std::string& what) {
    std::map<std::string, std::string> out;
    for (const char* n : NAMES) {
        out[std::string(n) + "/marker.txt"] = marker(what, n);
        if (n == std::string("world"))
            out["world/level.dat"] = what == "old" ? "111" : what == "copy" ? "222" : "333";
    }
    return out;
}

// Makes `top` hold what files_under(top, TreeEntries::all) read (folders and files; no links).
void put_tree(const fs::path& top, const std::map<std::string, std::string>& tree) {
    fs::remove_all(top);
    fs::create_directories(top);
    for (const auto& [rel, bytes] : tree) {
        if (bytes == "dir")
            fs::create_directories(top / rel);
        else
            write_file(top / rel, bytes);
    }
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A new world's overworld in place, and of its other dimensions what its server has made so far.
bool made_by_server(const std::map<std::string, std::string>& now) {
    const auto full = world_of("new");
    return now.count("world/level.dat") && std::all_of(now.begin(), now.end(), [&](const auto& e) {
               return full.count(e.first) && full.at(e.first) == e.second;
           });
}

class SettleTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        server.go_down();
    }
    // The server folder with only its properties, the plugins and what lies beside: an earlier
    // backup of the streamer's, and a sentinel above.
    void bare() {
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        write_file(dir / "server.properties", "level-name=world\n");
        write_file(dir / "plugins" / "Felnor.jar", "plugin");
        write_file(backups() / EARLIER / "world" / "level.dat", "an earlier backup");
        write_file(root() / "sentinel.txt", "above");
    }
    // Nothing of the change is left in the server folder.
    void expect_settled() const {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "server.properties" || name == "plugins" || name == "world" ||
                        name == "world_nether" || name == "world_the_end")
                << name << " left in the server folder";
        }
        for (const auto& e : fs::directory_iterator(backups()))
            EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
        EXPECT_EQ(read_file(backups() / EARLIER / "world" / "level.dat"), "an earlier backup");
        EXPECT_EQ(read_file(root() / "sentinel.txt"), "above");
    }
    // The settle's one WARNING, or the refusal's text.
    struct Outcome {
        std::optional<std::string> refused;
        std::vector<std::string> words;
    };
    Outcome settle() {
        log::Capture capture;
        Outcome o;
        try {
            world::settle_world_change(dir);
        } catch (const world::ResetError& e) {
            o.refused = e.what();
        }
        o.words = capture.messages(log::Level::WARNING);
        return o;
    }
    static constexpr const char* EARLIER = "world_2026-01-01_00-00-00";
};

// ---- every state x every disk layout ------------------------------------------------------------

struct Kind {
    const char* name;
    world::KeepKind keep;
    bool restore;  // the copies of all three folders come in
};
const Kind KINDS[] = {
    {"restore", world::KeepKind::BeforeRestore, true},
    {"New World with a backup", world::KeepKind::Backup, false},
    {"New World without a backup", world::KeepKind::Discard, false},
};
const char* const STATES[] = {"swap", "back", "return", "forward", "cross"};
enum class Kept { whole, partial, empty, absent };
const char* const KEPT[] = {"kept whole", "kept partial", "kept empty", "kept absent"};
enum class Copies { staged, live, absent };
const char* const COPIES[] = {"copies staged", "copies live", "copies absent"};
enum class Live { old_world, new_world, missing };
const char* const LIVE[] = {"live old", "live new", "live missing"};

// Each row a record of this version with one state and one place of its kept folder, beside one
// disk layout: either a layout the change's own steps leave at that state, settled to one whole
// world with true words (the world it replaced whole where they say), or refused with words naming
// the record and the disk unchanged.
TEST_F(SettleTest, EveryStateBesideEveryLayoutIsSettledWholeOrRefusedUntouched) {
    std::ostringstream table;
    std::map<std::string, int> counts;
    int rows = 0;
    for (const Kind& kind : KINDS)
        for (const char* state : STATES)
            for (int kept = 0; kept < 4; ++kept)
                for (int where = 0; where < 3; ++where)
                    for (int copies = 0; copies < 3; ++copies)
                        for (int live = 0; live < 3; ++live) {
                            // The kept folder in the server folder, or in the backups folder: crossing
                            // there, or kept there by an earlier version's restore carried on.
                            const bool in_backups = where > 0;
                            const char* kept_field = where == 2 ? "backups" : "server";
                            const std::string label =
                                std::string(kind.name) + " | " + state + " | " + KEPT[kept] +
                                (in_backups ? " in backups/" : " in server/") + " (\"kept\": " + kept_field +
                                ") | " + COPIES[copies] + " | " + LIVE[live];
                            SCOPED_TRACE(label);
                            ++rows;
                            bare();
                            const std::string keep = world::keep_name(kind.keep, "world", stamp());
                            const fs::path keep_at = (in_backups ? backups() : dir) / keep;
                            bool is_kept[3] = {false, false, false};
                            for (int i = 0; i < 3; ++i) {
                                is_kept[i] = static_cast<Kept>(kept) == Kept::whole ||
                                             (static_cast<Kept>(kept) == Kept::partial && i == 0);
                                if (is_kept[i]) lay(keep_at / NAMES[i], NAMES[i], "old");
                            }
                            if (static_cast<Kept>(kept) == Kept::empty) fs::create_directories(keep_at);
                            // The settle reads places, not contents: before the point of no return a
                            // folder in place of one not kept is the world it replaced, whatever it
                            // holds ("new" and the copies stand only where the replaced folder moved
                            // out); past it, every folder in place is the new world's.
                            const bool past = std::string(state) == "cross";
                            for (int i = 0; i < 3; ++i) {
                                const fs::path live_at = dir / NAMES[i];
                                if (static_cast<Copies>(copies) == Copies::staged)
                                    lay(dir / (std::string(NAMES[i]) + ".part"), NAMES[i], "copy");
                                if (!is_kept[i]) {
                                    if (static_cast<Live>(live) != Live::missing)
                                        lay(live_at, NAMES[i], past ? "new" : "old");
                                } else if (static_cast<Copies>(copies) == Copies::live) {
                                    lay(live_at, NAMES[i], kind.restore ? "copy" : "new");
                                } else if (static_cast<Live>(live) == Live::new_world) {
                                    lay(live_at, NAMES[i], "new");
                                }
                            }
                            Json record{{"backup", kind.restore ? "/b" : "a new world"},
                                        {"keep", keep},
                                        {"out", {"world", "world_nether", "world_the_end"}},
                                        {"in", kind.restore ? Json{"world", "world_nether", "world_the_end"}
                                                            : Json::array()},
                                        {"state", state},
                                        {"kept", kept_field}};
                            write_file(dir / world::CHANGE_RECORD, record.dump());
                            const auto before = files_under(root(), TreeEntries::all);
                            const Outcome o = settle();
                            std::string verdict;
                            if (o.refused) {
                                verdict = "refused";
                                EXPECT_TRUE(o.refused->starts_with((dir / world::CHANGE_RECORD).string() +
                                                                   " is no record"))
                                    << *o.refused;
                                EXPECT_EQ(files_under(root(), TreeEntries::all), before) << *o.refused;
                            } else {
                                expect_settled();
                                ASSERT_EQ(o.words.size(), 1u);
                                const std::string& w = o.words[0];
                                const auto now = world_in(dir);
                                const fs::path crossed = backups() / keep;
                                if (now == world_of("old")) {
                                    verdict = "old world in place";
                                    EXPECT_TRUE(has(w, "put the world it replaced back in place") ||
                                                has(w, "the world in place had not moved"))
                                        << w;
                                    EXPECT_FALSE(fs::exists(crossed)) << "the old world kept twice";
                                } else if (now == world_of("copy") || now == world_of("new") ||
                                           (!kind.restore && made_by_server(now))) {
                                    // (what came in, whatever it holds; a new world's other
                                    // dimensions are made by its server's next start)
                                    verdict = "new world in place";
                                    EXPECT_TRUE(has(w, "finished it")) << w;
                                    if (kind.keep != world::KeepKind::Discard) {
                                        EXPECT_EQ(world_in(crossed), world_of("old"))
                                            << "the world it replaced is lost";
                                        EXPECT_TRUE(has(w, "kept in " + crossed.string())) << w;
                                    }
                                } else {
                                    verdict = "MIXED";
                                    ADD_FAILURE()
                                        << "no whole world in place: " << ::testing::PrintToString(now)
                                        << "\n"
                                        << w;
                                }
                            }
                            ++counts[std::string(state) + " " + verdict];
                            table << label << " | " << verdict << "\n";
                        }
    EXPECT_EQ(rows, 3 * 5 * 4 * 3 * 3 * 3);
    // Each state has layouts that its own steps leave, and each refuses some.
    for (const char* state : STATES) {
        EXPECT_GT(counts[std::string(state) + " refused"], 0) << state;
        EXPECT_GT(counts[std::string(state) + " old world in place"] +
                      counts[std::string(state) + " new world in place"],
                  0)
            << state;
    }
    if (const char* out = std::getenv("OSTREL_RECORDS_TABLE")) {
        std::ofstream f(out, std::ios::app);
        f << table.str();
        for (const auto& [k, n] : counts) f << k << ": " << n << "\n";
    }
}

// The records the streamer met: each refused before anything moves, the world untouched.
TEST_F(SettleTest, RecordsThatNamedAStateTheDiskCannotBeInAreRefused) {
    const std::string three = R"(["world", "world_nether", "world_the_end"])";
    const std::string before_restore = world::keep_name(world::KeepKind::BeforeRestore, "world", stamp());
    struct Case {
        const char* name;
        std::string record;
        std::function<void()> arrange;
        std::string reason;
    };
    const auto rec = [](const std::string& keep, const std::string& out, const std::string& in,
                        const std::string& state, const std::string& kept = "server") {
        return R"({"backup": "/b", "keep": ")" + keep + R"(", "out": )" + out + R"(, "in": )" + in +
               R"(, "state": ")" + state + R"(", "kept": ")" + kept + R"("})";
    };
    // The live world in place and an earlier restore's kept world under the record's kept name.
    const auto beside_earlier = [&](bool staged) {
        for (const char* n : NAMES) {
            lay(dir / n, n, "old");
            if (staged) lay(dir / (std::string(n) + ".part"), n, "copy");
            lay(backups() / before_restore / n, n, "earlier");
        }
    };
    const auto old_in_place = [] {
        for (const char* n : NAMES) lay(fs::path(ROOT()) / "server" / n, n, "old");
    };
    const std::vector<Case> cases{
        {"back with nothing out", rec(before_restore, "[]", "[]", "back"), old_in_place,
         "it moves neither the world world out nor anything in"},
        {"forward with nothing in",
         rec(world::keep_name(world::KeepKind::Backup, "world", stamp()), three, "[]", "forward"),
         old_in_place, "nothing comes in to go forward with"},
        {"cross naming an earlier backup, a folder of the streamer's under that name",
         rec(EARLIER, R"(["world"])", "[]", "cross"),
         [&] {
             old_in_place();
             write_file(dir / EARLIER / "world" / "mine.txt", "the streamer's own");
         },
         (dir / EARLIER).string() + " is no remnant of " + (backups() / EARLIER).string()},
        {"forward, kept in the backups, naming an earlier restore's kept world beside the live world",
         rec(before_restore, three, three, "forward", "backups"), [&] { beside_earlier(true); },
         (dir / "world").string() + " is no remnant of a move out to " +
             (backups() / before_restore / "world").string()},
        {"return, kept in the backups, naming an earlier restore's kept world beside the live world",
         rec(before_restore, three, three, "return", "backups"), [&] { beside_earlier(false); },
         (backups() / before_restore / "world").string() + " is no remnant of a move back to " +
             (dir / "world").string()},
        {"return with the copies live", rec(before_restore, three, three, "return"),
         [&] {
             for (const char* n : NAMES) {
                 lay(dir / before_restore / n, n, "old");
                 lay(dir / n, n, "copy");
             }
         },
         (dir / "world").string() + " in place is not the world it replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bare();
        c.arrange();
        write_file(dir / world::CHANGE_RECORD, c.record);
        const auto before = files_under(root(), TreeEntries::all);
        const Outcome o = settle();
        ASSERT_TRUE(o.refused);
        EXPECT_TRUE(o.refused->starts_with((dir / world::CHANGE_RECORD).string() +
                                           " is no record of a world change this program makes ("))
            << *o.refused;
        EXPECT_TRUE(has(*o.refused, c.reason)) << *o.refused;
        EXPECT_TRUE(has(*o.refused, "nothing was moved")) << *o.refused;
        EXPECT_EQ(files_under(root(), TreeEntries::all), before);
    }
}

// ---- the earlier version's New World without a backup, cut anywhere ---------------------------

// Its steps as its code ran: the record (no state), the kept folder, each world folder renamed into
// it, the server making the new world, then the kept folder removed file by file, then the record.
// Killed after each: one whole world after the settle, no old folder deleted while another of its
// folders is still in place.
TEST_F(SettleTest, TheEarlierVersionsNewWorldWithoutABackupCutAnywhereSettlesToOneWholeWorld) {
    struct Cut {
        std::string label;
        std::map<std::string, std::string> disk;  // the server folder, every entry
    };
    std::vector<Cut> cuts;
    const auto take = [&](const std::string& label) {
        cuts.push_back({label, files_under(dir, TreeEntries::all)});
    };
    bare();
    for (const char* n : NAMES) lay(dir / n, n, "old");
    write_file(dir / "world_nether" / "region" / "r.0.0.mca", "old nether chunks");
    const auto old_world = world_in(dir);
    const std::string keep = world::keep_name(world::KeepKind::Discard, "world", "2026-12-20_01-00-00");
    write_file(dir / world::CHANGE_RECORD,
               R"({"backup": "a new world", "keep": ")" + keep +
                   R"(", "out": ["world", "world_nether", "world_the_end"], "in": []})");
    take("record");
    fs::create_directory(dir / keep);
    take("kept folder made");
    for (const char* n : NAMES) {
        fs::rename(dir / n, dir / keep / n);
        take(std::string("renamed ") + n);
    }
    for (const char* n : NAMES) lay(dir / n, n, "new");
    const auto new_world = world_in(dir);
    take("the new world made");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir / keep))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        fs::remove(f);
        take("inside the removal: " + f.lexically_relative(dir).string() + " gone");
        if (fs::is_empty(f.parent_path())) {
            fs::remove(f.parent_path());
            take("inside the removal: " + f.parent_path().lexically_relative(dir).string() + " gone");
        }
    }
    fs::remove_all(dir / keep);
    take("kept folder removed");
    ASSERT_GE(cuts.size(), 12u);
    int old_back = 0, kept_new = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.label);
        bare();
        put_tree(dir, cut.disk);
        const Outcome o = settle();
        ASSERT_FALSE(o.refused) << *o.refused;
        expect_settled();
        const auto now = world_in(dir);
        if (now == old_world) {
            ++old_back;
        } else {
            ++kept_new;
            EXPECT_EQ(now, new_world) << "a mixed world: " << ::testing::PrintToString(now);
        }
        ASSERT_EQ(o.words.size(), 1u);
        if (now == old_world) {
            EXPECT_FALSE(has(o.words[0], "finished it")) << o.words[0];
        } else if (cut.label != "kept folder removed") {
            EXPECT_TRUE(has(o.words[0], "finished it")) << o.words[0];
        }
    }
    EXPECT_GT(old_back, 0);
    EXPECT_GT(kept_new, 0);
}

// ---- a process in the server folder -------------------------------------------------------------

class Look final : public world::SettleServer {
public:
    ownership::Verdict verdict;
    bool stops = false;
    int stop_calls = 0;
    ownership::Verdict whose() override { return verdict; }
    std::string other_text(const ownership::Verdict&) override {
        return "Port 25565 is taken by another program working in /srv/elsewhere; Velmora neither plays on "
               "it nor "
               "stops it.";
    }
    bool stop() override {
        ++stop_calls;
        if (stops) verdict.whose = ownership::Whose::NONE;
        return stops;
    }
};

// A restore cut between its moves: another program's process there refuses the settle with its
// words, nothing moved (one working in another folder does not); the folder's own server that does
// not stop refuses it too; one that stops is stopped first and the words say so.
TEST_F(SettleTest, AProcessInTheServerFolderIsStoppedFirstOrRefusesTheSettle) {
    const std::string keep = world::keep_name(world::KeepKind::BeforeRestore, "world", stamp());
    const auto arrange = [&] {
        bare();
        lay(dir / keep / "world", "world", "old");
        for (const char* n : {"world_nether", "world_the_end"}) lay(dir / n, n, "old");
        for (const char* n : NAMES) lay(dir / (std::string(n) + ".part"), n, "copy");
        write_file(
            dir / world::CHANGE_RECORD,
            R"({"backup": "/b", "keep": ")" + keep +
                R"(", "out": ["world", "world_nether", "world_the_end"], )"
                R"("in": ["world", "world_nether", "world_the_end"], "state": "swap", "kept": "server"})");
    };
    for (const bool other : {true, false}) {
        SCOPED_TRACE(other ? "another program's process" : "the folder's own server, which does not stop");
        arrange();
        Look look;
        look.verdict.whose = other ? ownership::Whose::OTHER : ownership::Whose::OURS;
        look.verdict.pid = 4242;
        const auto before = files_under(root(), TreeEntries::all);
        try {
            world::settle_world_change(dir, look);
            ADD_FAILURE() << "not refused";
        } catch (const world::ResetError& e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.starts_with("A world change in " + dir.string() + " was cut short")) << text;
            EXPECT_TRUE(
                has(text, other ? "Port 25565 is taken by another program" : "own server (process 4242)"))
                << text;
            EXPECT_TRUE(has(text, "othing was moved")) << text;
        }
        EXPECT_EQ(look.stop_calls, other ? 0 : 1);
        EXPECT_EQ(files_under(root(), TreeEntries::all), before);
    }
    {
        // Another folder's server on these ports works elsewhere: the settle moves these folders.
        arrange();
        Look look;
        look.verdict.whose = ownership::Whose::OTHER;
        look.verdict.holder = root() / "elsewhere";
        fs::create_directories(look.verdict.holder);
        EXPECT_TRUE(world::settle_world_change(dir, look));
        EXPECT_EQ(world_in(dir), world_of("copy"));
    }
    arrange();
    Look look;
    look.verdict.whose = ownership::Whose::OURS;
    look.verdict.pid = 4242;
    look.stops = true;
    log::Capture capture;
    EXPECT_TRUE(world::settle_world_change(dir, look));
    EXPECT_EQ(look.stop_calls, 1);
    expect_settled();
    EXPECT_EQ(world_in(dir), world_of("copy"));
    const auto words = capture.messages(log::Level::WARNING);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_TRUE(has(words[0], "finished it")) << words[0];
    EXPECT_TRUE(has(words[0], "the folder's own server (process 4242) was stopped first, its world saved"))
        << words[0];
}

// ---- the backups folder a link --------------------------------------------------------------------

// backups/<server> a link (or no folder): New World, with a backup and without, and the restore are
// refused before anything moves, with words that say why; backups/ a link to another disk is
// followed by every step and by the settle of a change cut after any of them. A link at the lock
// file's name never leads a change to write through it.
TEST_F(SettleTest, ABackupsFolderThatIsALinkIsRefusedOrFollowedByEveryStepAndTheSettle) {
    const fs::path elsewhere = root() / "elsewhere";
    const fs::path source = root() / "old_backup";
    for (const char* n : NAMES) lay(source / n, n, "copy");
    const auto old_world = world_in(dir);
    struct Run {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Run> runs{
        {"New World with a backup", [&] { reset->run(true); }},
        {"New World without a backup", [&] { reset->run(false); }},
        {"restore", [&] { world::restore_backup(*reset, source); }},
    };
    const auto fresh = [&] {
        fs::remove_all(root() / "backups");
        fs::remove_all(elsewhere);
        for (const char* n : NAMES) fs::remove_all(dir / n);
        for (const auto& [f, bytes] : old_world) write_file(dir / f, bytes);
        write_file(dir / "server.properties", "level-name=world\n");
        server.bring_up();
    };
    for (const char* at : {"backups/server a link", "backups/server a file"}) {
        for (const Run& r : runs) {
            SCOPED_TRACE(std::string(at) + ", " + r.name);
            fresh();
            fs::create_directories(elsewhere);
            fs::create_directories(root() / "backups");
            if (has(at, "link"))
                fs::create_directory_symlink(elsewhere, backups());
            else
                write_file(backups(), "a file");
            const auto before = files_under(root(), TreeEntries::all);
            std::vector<std::string> steps;
            world::fs_steps_for_tests(
                [&](const std::string& op, const fs::path& p) { steps.push_back(op + " " + p.string()); });
            try {
                r.run();
                ADD_FAILURE() << "not refused";
            } catch (const world::ResetError& e) {
                const std::string text = e.what();
                EXPECT_TRUE(text.starts_with(backups().string() + (has(at, "link")
                                                                       ? " is a link to " + elsewhere.string()
                                                                       : std::string(" is no folder"))))
                    << text;
                EXPECT_TRUE(has(text, "Nothing was changed")) << text;
            }
            world::fs_steps_for_tests({});
            EXPECT_TRUE(steps.empty()) << steps.front();
            EXPECT_EQ(files_under(root(), TreeEntries::all), before);
            EXPECT_TRUE(server.up) << "the server was stopped for a change refused";
        }
    }
    // A link at the lock file's name: refused before anything moves, or the change runs whole.
    for (const Run& r : runs) {
        SCOPED_TRACE(std::string("the lock file a link, ") + r.name);
        fresh();
        fs::create_directories(elsewhere);
        write_file(elsewhere / "target.txt", "not the program's");
        fs::create_symlink(elsewhere / "target.txt", dir / world::CHANGE_LOCK);
        const auto before = files_under(root(), TreeEntries::all);
        log::Capture capture;
        try {
            r.run();
            EXPECT_TRUE(capture.messages(log::Level::ERROR).empty())
                << capture.messages(log::Level::ERROR).front();
            EXPECT_FALSE(fs::exists(dir / world::CHANGE_RECORD));
        } catch (const world::ResetError& e) {
            EXPECT_TRUE(has(e.what(), "othing was changed")) << e.what();
            EXPECT_EQ(files_under(root(), TreeEntries::all), before);
        }
        EXPECT_EQ(read_file(elsewhere / "target.txt"), "not the program's");
        fs::remove(dir / world::CHANGE_LOCK);
    }
    // backups/ a link to another disk: each change runs whole, and a kill after any of its steps is
    // settled to one whole world, the replaced one whole in the backups folder behind the link.
    for (const Run& r : runs) {
        SCOPED_TRACE(std::string("backups/ a link, ") + r.name);
        std::vector<std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>> cuts;
        fresh();
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, root() / "backups");
        world::force_copy_moves_for_tests(true);
        world::fs_steps_for_tests([&](const std::string&, const fs::path&) {
            cuts.emplace_back(files_under(dir, TreeEntries::all), files_under(elsewhere, TreeEntries::all));
        });
        log::Capture capture;
        r.run();
        world::fs_steps_for_tests({});
        EXPECT_TRUE(capture.messages(log::Level::ERROR).empty())
            << capture.messages(log::Level::ERROR).front();
        EXPECT_FALSE(fs::exists(dir / world::CHANGE_RECORD));
        ASSERT_GE(cuts.size(), 5u);
        server.go_down();
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            SCOPED_TRACE("killed before step " + std::to_string(k));
            put_tree(dir, cuts[k].first);
            put_tree(elsewhere, cuts[k].second);
            const Outcome o = settle();
            EXPECT_FALSE(o.refused) << *o.refused;
            const auto now = world_in(dir);
            const bool new_in =
                std::string(r.name) == "restore"
                    ? now == world_of("copy")
                    : now.size() == 1 && now.count("world/level.dat") && now.at("world/level.dat") != "111";
            EXPECT_TRUE(now == old_world || new_in) << "a mixed world: " << ::testing::PrintToString(now);
            if (now != old_world && std::string(r.name) != "New World without a backup") {
                bool kept = false;
                for (const auto& e : fs::directory_iterator(backups()))
                    kept = kept || world_in(e.path()) == old_world;
                EXPECT_TRUE(kept) << "the world it replaced is lost";
            }
        }
        world::force_copy_moves_for_tests(false);
        fs::remove(root() / "backups");
    }
}

}  // namespace
}  // namespace ostrel::testing
