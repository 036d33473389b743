// Map archives checked, found in Downloads and installed unchanged, and the one-button preparation,
// against a local HTTPS server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "https_server.hpp"
#include "log_lines.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/world_change.hpp"
#include "parkour_maps.hpp"
#include "plugin_jar.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Member;
using testing::read_file;
using testing::setup_error_of;
using testing::sha256_hex;
using ::testing::StartsWith;
using testing::write_file;

// The expected paths are written out in full, so a change to the data pack layout fails here
// rather than in a test that unpacks an archive. The top folder is passed with its closing slash
// and goes in front of the path as it stands.
TEST(MapFunctions, FnPath) {
    EXPECT_EQ(_fn_path("Parkour Paradise 3/", "main:tp/to_start"),
              "Parkour Paradise 3/datapacks/main/data/main/function/tp/to_start.mcfunction");
    // Only the first colon separates the namespace from the function: "a:b:c" gives namespace a
    // and function b:c.
    EXPECT_EQ(_fn_path("t/", "a:b:c"), "t/datapacks/main/data/a/function/b:c.mcfunction");
}

// Gives each test its own server folder, a made-up user profile with a Downloads folder, and a
// local HTTPS server to fetch from. The import search therefore looks below the temporary root and
// not in the Downloads folder of whoever runs the tests.
class MapTest : public testing::RootTest {
protected:
    // The base SetUp goes first because the paths below are built from root(). The folder sd is
    // only named here, not created: some tests check that a refused install does not create it
    // either.
    void SetUp() override {
        RootTest::SetUp();
        sd = root() / "parkour_server";
        profile = root() / "profile";
        fs::create_directories(profile / "Downloads");
        // Held in an optional because its value depends on root(), which is only used once the
        // base SetUp has run.
        env.emplace("USERPROFILE", profile.string());
        opener = server_setup::curl_opener(server.ca_file());
        testing::ship_tables();
    }
    fs::path downloads() const { return profile / "Downloads"; }
    fs::path zip(const std::string& name, const std::string& bytes) {
        const fs::path p = root() / "zips" / name;
        write_file(p, bytes);
        return p;
    }
    // The temporary folders and set-aside folders in sd.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        // A missing folder and an empty one give the same answer. A test that must tell them apart
        // checks fs::exists(sd) itself.
        if (!fs::exists(sd)) return out;
        for (const auto& e : fs::directory_iterator(sd)) out.push_back(e.path().filename().string());
        // directory_iterator promises no order, so the names are sorted before tests compare them
        // with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string serve(const std::string& bytes) {
        server.file("/maps/pp1.zip", bytes);
        return server.base_url() + "/maps/pp1.zip";
    }

    testing::HttpsServer server;
    server_setup::Opener opener;
    fs::path sd, profile;
    std::optional<testing::ScopedEnv> env;
};

// Each row changes one thing in an otherwise good archive, apart from the damaged one, and
// compares the whole message. "no error" is what setup_error_of gives when the check passes.
TEST_F(MapTest, CheckMapZipAsOneTable) {
    const MapInfo& pp1 = map_info("pp1");
    const std::string not_the_map =
        "The file from " + pp1.site +
        " is not the Parkour Paradise 1 map this mode was made for (its level system is "
        "missing). Nothing was installed.";
    const auto unexpected = [](const std::string& m) {
        return "Unexpected file in the Parkour Paradise 1 download: " + m + ". Nothing was installed.";
    };
    std::vector<Member> no_level = testing::map_members("pp1");
    // The index is a position in the list from map_members("pp1"), so a reordering there would
    // remove another member and the row would no longer test what its name says.
    no_level.erase(no_level.begin() + 3);
    // This archive is wrong twice: its bytes are damaged and it has a member outside the map's own
    // top folder. The row expects the message about damage, which fixes the order in which the two
    // faults are reported.
    const fs::path damaged =
        zip("damaged.zip", testing::map_zip("pp1", {{"Other/x", Member::File, "DAMAGEME"}}));
    // The member's text doubles as the marker that damage() looks for. Without this assertion, a
    // marker that was not found would leave the archive intact and the row would fail for a
    // misleading reason.
    ASSERT_TRUE(testing::damage(damaged, "DAMAGEME"));
    std::vector<Member> pp3_without_spawn = testing::map_members("pp3");
    // Relies on the spawn member being the last one in the pp3 list.
    pp3_without_spawn.pop_back();
    struct Case {
        std::string name;
        fs::path file;
        std::string map = "pp1";
        std::string error;
    };
    const std::vector<Case> cases = {
        {"good", zip("good.zip", testing::map_zip("pp1")), "pp1", "no error"},
        {"no zip", zip("no.zip", "just text"), "pp1",
         "The Parkour Paradise 1 download is not a valid map file. Try again."},
        {"bad crc with bad names", damaged, "pp1", "The Parkour Paradise 1 download is damaged. Try again."},
        {"no level function", zip("nolevel.zip", testing::make_archive(no_level, true, true)), "pp1",
         not_the_map},
        {"other top", zip("top.zip", testing::map_zip("pp1", {}, "Parkour Paradise X")), "pp1", not_the_map},
        {"second top",
         zip("second.zip",
             testing::map_zip("pp1", {{"__MACOSX/", Member::Dir}, {"__MACOSX/a", Member::File, "a"}})),
         "pp1", unexpected("__MACOSX/")},
        {"dotdot",
         zip("dd.zip", testing::map_zip("pp1", {{"Parkour Paradise/a/../../x", Member::File, "x"}})), "pp1",
         unexpected("Parkour Paradise/a/../../x")},
        {"backslash dotdot",
         zip("bs.zip", testing::map_zip("pp1", {{"Parkour Paradise/..\\x", Member::File, "x"}})), "pp1",
         unexpected("Parkour Paradise/..\\x")},
        {"symlink",
         zip("ln.zip", testing::map_zip("pp1", {{"Parkour Paradise/link", Member::Symlink, "/etc/passwd"}})),
         "pp1", unexpected("Parkour Paradise/link")},
        {"pp3 without spawn", zip("pp3.zip", testing::make_archive(pp3_without_spawn, true, true)), "pp3",
         "The file from " + map_info("pp3").site +
             " is not the Parkour Paradise 3 map this mode was made for (its level system is missing). "
             "Nothing was "
             "installed."},
        {"pp3 good", zip("pp3good.zip", testing::map_zip("pp3")), "pp3", "no error"},
    };
    // EXPECT and not ASSERT, so one failing row does not hide the rows after it; the case name
    // tells them apart.
    for (const Case& c : cases)
        EXPECT_EQ(setup_error_of([&] { check_map_zip(c.file, c.map); }), c.error) << c.name;
    // A file that is not there is a file error (it ends find_import's search too).
    EXPECT_THROW(check_map_zip(root() / "zips" / "gone.zip", "pp1"), fs::filesystem_error);
}

// The search has to pass over files that match by name but fail the map check. The candidates are
// 1 s old (another map), 10 s old (damaged) and 100 s old (good), and the oldest is the one
// returned: a bad newer file does not end the search.
TEST_F(MapTest, FindImport) {
    const auto put = [&](const std::string& name, const std::string& bytes, int age_s) {
        const fs::path p = downloads() / name;
        write_file(p, bytes);
        // The age is set by hand because files written one after another would have almost equal
        // times, and their order would then depend on the file system's clock.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
        return p;
    };
    EXPECT_EQ(find_import("l100_2"), std::nullopt);
    EXPECT_EQ(find_import("pp1"), std::nullopt);  // no file pattern
    const fs::path older = put("100-levels-2.zip", testing::map_zip("l100_2"), 100);
    const fs::path newer =
        put("100-levels-2 (1).zip",
            testing::map_zip("l100_2", {{"100 Levels 2/z", Member::File, "DAMAGEME"}}), 10);
    ASSERT_TRUE(testing::damage(newer, "DAMAGEME"));
    put("100-levels-2-other.zip", testing::map_zip("pp1"), 1);  // not the map
    // A folder whose name fits the pattern must neither be returned nor stop the search.
    fs::create_directories(downloads() / "100-levels-2-x.zip");
    EXPECT_EQ(find_import("l100_2"), older);
    fs::remove(older);
    // The other map, the damaged file and the folder are all still there, so this shows that none
    // of them is taken as a last resort.
    EXPECT_EQ(find_import("l100_2"), std::nullopt);
    // The capital L still has to match: the name pattern ignores case.
    const fs::path upper = put("100-Levels-2.zip", testing::map_zip("l100_2"), 50);
    EXPECT_EQ(find_import("l100_2"), upper);

    // An empty USERPROFILE searches the home folder's Downloads.
    testing::ScopedEnv empty("USERPROFILE", "");
    // HOME points into the temporary root as well, so the fallback does not read the real home
    // folder.
    testing::ScopedEnv home("HOME", (root() / "home").string());
    // Asked before the folder is created: the path is worked out without needing to exist.
    EXPECT_EQ(downloads_dir(), root() / "home" / "Downloads");
    write_file(root() / "home" / "Downloads" / "100-levels-2.zip", testing::map_zip("l100_2"));
    EXPECT_EQ(find_import("l100_2"), root() / "home" / "Downloads" / "100-levels-2.zip");
}

TEST_F(MapTest, InstallsADownloadedMapUnchanged) {
    const MapInfo& pp1 = map_info("pp1");
    const std::string bytes = testing::map_zip("pp1");
    const std::string url = serve(bytes);
    // Collects the first progress argument, the bytes received so far; the last value is compared
    // with the archive's size below.
    std::vector<std::int64_t> done;
    EXPECT_EQ(install_map(
                  sd, [&](auto d, auto) { done.push_back(d); }, opener, "pp1", url),
              "Parkour Paradise 1 by " + pp1.creator + " downloaded from " + pp1.site +
                  " and installed (unchanged).");
    EXPECT_EQ(read_file(sd / "pp1" / "level.dat"), "level data of pp1");
    // Minecraft keeps session.lock in a world it has open; an installed world must not have one.
    EXPECT_FALSE(fs::exists(sd / "pp1" / "session.lock"));
    const Json info = parse_json(read_file(sd / "velmora_parkour_pp1.json"));
    EXPECT_EQ(info["source"], url);
    // The checksum in the record is that of the archive as downloaded, not of the unpacked files.
    EXPECT_EQ(info["sha256"], sha256_hex(bytes));
    EXPECT_EQ(info["made_for"], "26.2");
    EXPECT_EQ(info["minecraft"], "26.2");
    // Fixes the record's layout: an indent of one space with "map" as the first key. The ten
    // characters are the brace, the line break, the space, the five of "map" with its quotes, the
    // colon and a space.
    EXPECT_EQ(read_file(sd / "velmora_parkour_pp1.json").substr(0, 10), "{\n \"map\": ");
    EXPECT_TRUE(fs::exists(sd / "pp1" / "velmora_levels.json"));
    EXPECT_TRUE(fs::exists(sd / "pp1" / "datapacks" / "velmora_compat" / "pack.mcmeta"));
    // The exact list also proves that no temporary folder or archive stays behind after a
    // successful install.
    EXPECT_EQ(entries(), (std::vector<std::string>{"pp1", "velmora_parkour_pp1.json"}));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), static_cast<std::int64_t>(bytes.size()));

    // The second call gets an address that serves nothing. It succeeds without a single new
    // request, so an installed map is recognised before the address is used. The empty progress
    // callback is accepted too.
    const int requests = server.count();
    EXPECT_EQ(install_map(sd, {}, opener, "pp1", server.base_url() + "/elsewhere"),
              "Parkour Paradise 1 is there.");
    EXPECT_EQ(server.count(), requests);
}

TEST_F(MapTest, ImportsTheStreamersDownload) {
    const MapInfo& l = map_info("l100_2");
    const std::string no_file =
        "100 Levels 2 by " + l.creator + " comes from " + l.site +
        ", which doesn't allow apps to download maps. Click 'Open the map page', press "
        "Download there, then Prepare again: Velmora finds the file in your Downloads folder "
        "and sets it up.";
    EXPECT_EQ(setup_error_of([&] { install_map(sd, {}, opener, "l100_2"); }), no_file);
    // The refusal comes before the server folder is created.
    EXPECT_FALSE(fs::exists(sd));

    write_file(downloads() / "100-levels-2-x.zip", testing::map_zip("l100_2"));
    EXPECT_EQ(install_map(sd, {}, opener, "l100_2"), "100 Levels 2 by " + l.creator +
                                                         " from your download from " + l.site +
                                                         " and installed (unchanged).");
    const Json info = parse_json(read_file(sd / "velmora_parkour_l100_2.json"));
    // An imported map has no download address, so the record names the map's page and the file
    // that was found.
    EXPECT_EQ(info["source"], l.page + " (downloaded by the streamer: 100-levels-2-x.zip)");
    EXPECT_EQ(info["made_for"], "1.21.10");
    // The streamer's own file is read, not moved away.
    EXPECT_TRUE(fs::exists(downloads() / "100-levels-2-x.zip"));

    // A given file wins over an address.
    const fs::path given = zip("mine.zip", testing::map_zip("pp1"));
    EXPECT_THAT(install_map(sd, {}, opener, "pp1", server.base_url() + "/nothing", given),
                HasSubstr(" from your download from "));
    // The counter covers the whole test, so neither the import nor the given file led to a
    // request.
    EXPECT_EQ(server.count(), 0);
}

TEST_F(MapTest, RefusalsLeaveNothingBehind) {
    // No address is passed and none is built in for pp1, so the install ends before it creates a
    // folder or asks the server.
    EXPECT_EQ(
        setup_error_of([&] { install_map(sd, {}, opener, "pp1"); }),
        "Parkour Paradise 1 can't be downloaded by this build of Velmora: its download address is not set. "
        "Nothing was installed.");
    EXPECT_FALSE(fs::exists(sd));
    EXPECT_EQ(server.count(), 0);

    const fs::path damaged =
        zip("d.zip", testing::map_zip("pp1", {{"Parkour Paradise/z", Member::File, "DAMAGEME"}}));
    ASSERT_TRUE(testing::damage(damaged, "DAMAGEME"));
    testing::HttpsServer::Reply dropped{200, "", testing::map_zip("pp1")};
    // The connection breaks off after 100 bytes of the archive, which stands for a download that
    // stops halfway.
    dropped.drop_after = 100;
    server.set("/stopped.zip", dropped);
    // The failures come at different points: a complete download with a member outside the top
    // folder, a transfer that breaks off, and a given file with damaged content. They are kept as
    // functions so that each install starts only inside the loop.
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"refused",
         [&] {
             return install_map(sd, {}, opener, "pp1", serve(testing::map_zip("pp1", {{"x", Member::File}})));
         }},
        {"stopped", [&] { return install_map(sd, {}, opener, "pp1", server.base_url() + "/stopped.zip"); }},
        {"damaged", [&] { return install_map(sd, {}, opener, "pp1", "", damaged); }},
    };
    for (const auto& [name, run] : cases) {
        EXPECT_THROW(run(), server_setup::SetupError) << name;
        // Holds whether sd was never created or was created and emptied again, since entries()
        // gives an empty list for both.
        EXPECT_TRUE(entries().empty()) << name;
    }
}

TEST_F(MapTest, LeftoverWorldFolderIsSetAside) {
    testing::LogLines log("parkour", true);
    // A world folder without its record file counts as a leftover. It may hold something the
    // streamer wants, so it is renamed instead of deleted or merged with the new map.
    write_file(sd / "pp1" / "notes.txt", "the streamer's");
    EXPECT_THAT(install_map(sd, {}, opener, "pp1", serve(testing::map_zip("pp1"))),
                HasSubstr("installed (unchanged)"));
    std::string aside;
    for (const auto& name : entries())
        if (name.rfind("pp1_leftover_", 0) == 0) aside = name;
    // Only the length is compared because the time stamp differs at every run: 13 characters of
    // prefix and 15 of stamp make 28. Stopping here also matters when no such folder was found,
    // since an empty name would make the paths below mean sd itself.
    ASSERT_EQ(aside.size(), std::string("pp1_leftover_20261217_120000").size());
    EXPECT_EQ(read_file(sd / aside / "notes.txt"), "the streamer's");
    EXPECT_TRUE(fs::exists(sd / "pp1" / "level.dat"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("WARNING "));
    // The warning gives the full path, so the streamer can find the folder again.
    EXPECT_THAT(lines[0], HasSubstr((sd / aside).string()));
}

TEST_F(MapTest, DropperVariantIsTheDropperWorlds) {
    testing::ship_dropper("dropper");
    const std::string text = install_map(sd, {}, opener, "dropper");
    EXPECT_THAT(text, StartsWith("Dropper: 3 levels"));
    EXPECT_TRUE(map_installed(sd, "dropper"));
    // A repeated install gives the same text as the first one, unlike a downloaded map, which
    // answers that it is there. The kill test below has to allow for this.
    EXPECT_EQ(install_map(sd, {}, opener, "dropper"), text);
}

// Killed before each step of a map install and of the Dropper's first install (a child process ends
// at the step, as a kill would, no destructor run), and once it has ended: the next start's settle
// leaves no scratch and no map without its record, and the next install ends with the map and its
// record in place, and nothing else.
TEST_F(MapTest, AnInstallKilledAtAnyStepLeavesNothingBehind) {
    testing::ship_dropper("dropper");
    const fs::path given = zip("pp1.zip", testing::map_zip("pp1"));
    struct Install {
        std::string map;
        std::string record;
    };
    // The Dropper's record is named after its world and not after the map id, so the name is built
    // from map_info.
    const std::vector<Install> installs{{"pp1", "velmora_parkour_pp1.json"},
                                        {"dropper", "velmora_parkour_" + map_info("dropper").world + ".json"}};
    for (const Install& in : installs) {
        const auto install = [&] {
            return in.map == "pp1" ? install_map(sd, {}, opener, "pp1", "", given) : install_map(sd, {}, opener, in.map);
        };
        const std::string world = map_info(in.map).world;
        bool ended = false;
        int step = 1;
        // Raises the step at which the child dies until a child gets through the whole install.
        // The bound of 100 only keeps the loop from running on if that never happens.
        for (; !ended && step < 100; ++step) {
            SCOPED_TRACE(in.map + ", killed before step " + std::to_string(step));
            // Every round starts from an empty folder, so what is found afterwards comes from this
            // round's child alone.
            fs::remove_all(sd);
            fs::create_directories(sd);
            // The child works on the same disk but on its own copy of memory. The hook it sets
            // below therefore does not exist in the parent, whose install further down runs uncut.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int seen = 0;
                world::fs_steps_for_tests([&](const std::string&, const fs::path&) {
                    // _exit ends the process at once, without destructors or exit handlers, so no
                    // cleanup code can tidy up as it would after an exception. Code 9 marks the
                    // cut, 2 an install that threw, and 0 one that ran to its end.
                    if (++seen == step) ::_exit(9);
                });
                // An exception must not leave this block: it would reach the test runner inside
                // the child, which would then carry on with the tests as a second process.
                try {
                    install();
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Rules out a child ended by a signal, such as a crash, whose exit code would mean
            // nothing.
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 2);
            ended = WEXITSTATUS(status) == 0;
            world::settle_world_change(sd);  // the next start
            // The record file decides whether the install counts. It is read after the settle and
            // before the next install, which would create it anyway.
            const bool installed = fs::exists(sd / in.record);
            std::vector<std::string> whole{in.record, world};
            std::sort(whole.begin(), whole.end());
            // Either the world and its record are both there or the folder is empty; one without
            // the other fails, and so does any scratch.
            EXPECT_EQ(entries(), installed ? whole : std::vector<std::string>{});
            // On two bools, <= reads as "implies": an install that ended must have left its
            // record, while one that was cut may or may not have got that far.
            EXPECT_TRUE(ended <= installed);
            const std::string text = install();
            // "is there" only for a map whose record stands.
            if (in.map == "pp1") {
                EXPECT_EQ(text.find("is there") != std::string::npos, installed) << text;
            }
            EXPECT_EQ(entries(), whole);
            EXPECT_TRUE(map_installed(sd, in.map));
        }
        EXPECT_TRUE(ended) << in.map;
        // The counter is raised once more after the round that ended. With four steps, rounds 1 to
        // 4 are cut, round 5 ends and step leaves the loop as 6, which passes; with three it would
        // be 5 and fail. So at least four steps must have been cut.
        EXPECT_GT(step, 5) << in.map;  // the steps were cut, not skipped
    }
}

// ---- the one-button preparation ----

class PrepareTest : public MapTest {
protected:
    // Sets up a machine without Java and a local server that plays both the Java vendor and the
    // Paper service, so a preparation has to download everything and still reaches no outside
    // address.
    void SetUp() override {
        MapTest::SetUp();
        // The finder's cache outlives a single test, and a Java remembered from an earlier one
        // would point into that test's root.
        java_finder::clear_cache_for_tests();
        ep.paper_service = server.base_url();
        ep.vendor_api = server.base_url();
        ep.vendor_code_host = server.base_url() + "/gh";
        ep.paper_site = "papermc.test";
        ep.vendor_site = "adoptium.test";
        ep.ca_file = server.ca_file();
        // No environment variable is visible to the finder, and the only install folder it may
        // search lies in the temporary root. A Java on the machine running the tests is therefore
        // not found and cannot replace the download.
        places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        places.install_dirs = {(root() / "jvm").string()};
        const std::string jre = testing::make_archive(testing::runtime_members(), false);
        const std::string link = server.base_url() + "/gh/adoptium/jre.tar.gz";
        server.file("/gh/adoptium/jre.tar.gz", jre);
        // The checksum is computed from the same bytes that are served, so the download passes its
        // verification.
        server.json(
            "/v3/assets/latest/25/hotspot",
            Json::array({{{"binary", {{"package", {{"link", link}, {"checksum", sha256_hex(jre)}}}}}}})
                .dump());
        server.file("/paper.jar", "the jar");
        // The id is the build number that comes back in the result text as "build 17".
        server.json("/v3/projects/paper/versions/26.2/builds/latest",
                    Json({{"id", 17},
                          {"downloads",
                           {{"server:default",
                             {{"url", server.base_url() + "/paper.jar"},
                              {"checksums", {{"sha256", sha256_hex("the jar")}}}}}}}})
                        .dump());
        // Written at the place the plugin is copied from; the content is what the test later
        // expects in the server's plugins folder.
        write_file(PLUGIN(), "plugin jar");
    }
    std::vector<std::string> run(const StepProgress& progress, const std::string& map_id = "pp1",
                                 const std::string& url = "") {
        return prepare(progress, {}, sd, map_id, ep, places, url);
    }
    server_setup::Endpoints ep;
    java_finder::Places places;
};

TEST_F(PrepareTest, PreparesAndPreparesAgain) {
    const MapInfo& pp1 = map_info("pp1");
    const std::string url = serve(testing::map_zip("pp1"));
    std::vector<std::string> steps;
    const auto progress = [&](const std::string& step, std::int64_t, std::int64_t) {
        // Progress is reported many times within a step, so repeats in a row are dropped and the
        // list shows only the order of the steps.
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    };
    EXPECT_EQ(run(progress, "pp1", url),
              (std::vector<std::string>{"Java 25 installed (in the app's folder, no admin rights needed).",
                                        "Paper 26.2 build 17 downloaded and verified.",
                                        "Parkour Paradise 1 by " + pp1.creator + " downloaded from " +
                                            pp1.site + " and installed (unchanged).",
                                        "Server settings and the VelmoraParkour plugin are ready."}));
    // Four result lines but three steps: writing the settings and the plugin reports no progress.
    EXPECT_EQ(steps, (std::vector<std::string>{"java", "paper", "map"}));
    // The preparation does not accept the Minecraft EULA by itself, and until accept_eula has run
    // the server does not count as ready.
    EXPECT_FALSE(ready(sd, "pp1", places));
    accept_eula(sd);
    EXPECT_TRUE(ready(sd, "pp1", places));

    const std::string props = read_file(sd / "server.properties");
    // A second preparation treats the two files differently: the plugin is overwritten with the
    // current one, while server.properties must stay the same to the byte.
    write_file(sd / "plugins" / "VelmoraParkour.jar", "old copy");
    steps.clear();
    EXPECT_EQ(
        run(progress, "pp1", url),
        (std::vector<std::string>{"Java 25 is there.", "Paper is there.", "Parkour Paradise 1 is there.",
                                  "Server settings and the VelmoraParkour plugin are ready."}));
    // Parts that are already there are not reported as steps.
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(read_file(sd / "server.properties"), props);
    EXPECT_EQ(read_file(sd / "plugins" / "VelmoraParkour.jar"), "plugin jar");
}

TEST_F(PrepareTest, DropperMapAndFailures) {
    // No progress callback: nothing reported, same result.
    testing::ship_dropper("dropper_short");
    std::vector<std::string> steps;
    const auto out =
        run([&](const std::string& step, auto, auto) { steps.push_back(step); }, "dropper_short");
    // Stops the test here if the list is shorter, because the next line reads its third entry.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_THAT(out[2], StartsWith("Dropper Short: 3 levels"));
    // The Dropper's world is made without a download, so no "map" step is reported, although Java
    // and Paper may still report theirs.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "map"), 0);

    // A failing map step leaves Java and Paper installed and writes no settings.
    const fs::path other = root() / "other_server";
    // A fresh server folder with pp1 and no address: Paper has to be fetched again and then the
    // map step fails. Java is already there from the first preparation, because the runtime does
    // not belong to one server folder.
    const std::string error = setup_error_of([&] { prepare({}, {}, other, "pp1", ep, places); });
    EXPECT_EQ(
        error,
        "Parkour Paradise 1 can't be downloaded by this build of Velmora: its download address is not set. "
        "Nothing was installed.");
    EXPECT_TRUE(fs::exists(other / "paper.jar"));
    EXPECT_TRUE(fs::exists(RUNTIME() / "bin" / "java"));
    // The settings come after the map, so their absence shows that the preparation stopped at the
    // failing step.
    EXPECT_FALSE(fs::exists(other / "server.properties"));
}

}  // namespace
}  // namespace ostrel::parkour
