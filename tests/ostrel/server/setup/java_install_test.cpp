// The portable Java 21 against the local vendor service: archives made here with libarchive, the
// test run answered by an injected probe.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "descriptors.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/jre_archive.hpp"
#include "setup_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Holds one run of the probe. The probe fills it by position as {java, source, timeout}, so the
// order of the fields matters.
struct ProbeCall {
    std::string java, source;
    double timeout = 0;
};

// Installs into a `java21` folder two levels below the test's own folder. Tests check the outcome
// from three sides: the files in `dest()`, what stands beside it, and the recorded `probes`.
class JavaInstallTest : public SetupTest {
protected:
    fs::path runtime() const { return dir() / "app" / "runtime"; }
    fs::path dest() const { return runtime() / "java21"; }

    // A probe that answers as a Java of `major` would and records its calls.
    ss::JavaProbe probe(int major = 21, bool bits64 = true, std::string version = "") {
        // An empty text is replaced by one derived from the major: 21 gives `version "21.0.5"`.
        // Tests that expect another version in an error message pass it themselves.
        if (version.empty()) version = "version \"" + std::to_string(major) + ".0.5\"";
        // The answer's values are captured by copy because the returned function outlives this
        // call. The fixture is captured by pointer, so the probe must not be run after the test
        // object is gone.
        return [=, this](const std::string& java, const std::string& source, double timeout) {
            probes.push_back({java, source, timeout});
            return ss::ProbeResult{major, bits64, version};
        };
    }

    // An empty `p` is replaced by the recording probe, so no runtime is started through this
    // helper. Tests that want the real test run call `ss::install_java21` directly with an empty
    // probe.
    std::string install(const ss::JavaProbe& p = {}) {
        return ss::install_java21(dest(), {}, {}, p ? p : probe(), ep);
    }

    // Every entry of the folder that holds `dest`, by name.
    std::set<std::string> beside_dest() const {
        std::set<std::string> out;
        // The iterator would throw on a missing folder. An empty result therefore means either
        // that the folder is absent or that nothing is in it.
        if (!fs::exists(runtime())) return out;
        for (const auto& e : fs::directory_iterator(runtime())) out.insert(e.path().filename().string());
        return out;
    }

    // The text is no working program; it only has to differ from the archive's `bin/java`, so that
    // reading the file tells which runtime is in place.
    void old_runtime() { write_file(dest() / "bin" / "java", "the earlier runtime"); }

    // Grows with each probe call and is emptied only by a test that clears it. A check that it is
    // empty covers all installs made so far in that test.
    std::vector<ProbeCall> probes;
};

TEST_F(JavaInstallTest, InstallsTheRuntimeFromATarGzOrAZip) {
    // The second round installs over the runtime of the first, since nothing is removed between
    // them. The ZIP round thus replaces an existing folder as well.
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "tar.gz");
        const std::string bytes = make_archive(jre_members(), zip);
        serve_runtime(bytes, zip);
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        // Both rounds share one fixture; without this the second round would find two calls where
        // one is expected.
        probes.clear();
        const std::string java = ss::install_java21(
            dest(), [&](std::int64_t got, std::int64_t total) { calls.emplace_back(got, total); }, {},
            probe(), ep);

        EXPECT_EQ(java, (dest() / "bin" / "java").string());
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0].java, java);
        EXPECT_EQ(probes[0].source, "Velmora's own Java");
        EXPECT_EQ(probes[0].timeout, 60.0);
        ASSERT_FALSE(calls.empty());
        const auto size = static_cast<std::int64_t>(bytes.size());
        // The last progress report must be the full size out of the full size, so a caller showing
        // a percentage ends at 100.
        EXPECT_EQ(calls.back(), std::make_pair(size, size));

        EXPECT_EQ(read_file(java), FAKE_JAVA_21);
        struct stat st {};
        ASSERT_EQ(::stat(java.c_str(), &st), 0);
        // The owner's execute bit has to survive unpacking, or the runtime could not be started.
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        for (const auto& e : fs::recursive_directory_iterator(dest())) {
            // `lstat` looks at the entry itself. With `stat` a symbolic link would be judged by
            // the mode of its target.
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << e.path();
        }
        const fs::path link = dest() / "legal" / "java.desktop" / "LICENSE";
        EXPECT_TRUE(fs::is_symlink(link));
        // Resolving both sides shows that the link really leads to the other module's file;
        // `is_symlink` alone would also accept a dangling link.
        EXPECT_EQ(fs::canonical(link), fs::canonical(dest() / "legal" / "java.base" / "LICENSE"));
        EXPECT_FALSE(fs::exists(dest() / "NOTICE.txt"));
        EXPECT_EQ(beside_dest(), std::set<std::string>{"java21"});  // no temporary folder, no .old
    }
}

TEST_F(JavaInstallTest, RefusedArchivesLeaveTheEarlierRuntime) {
    const std::string refused = "Unexpected file in the Java download: ";
    const std::string layout = "The Java 21 download has an unexpected layout. Try again.";
    const std::string damaged = "The Java 21 download is damaged. Try again.";
    // Appends the odd members after a complete, valid runtime. The refusal must then come from the
    // added member and not from something the archive lacks.
    auto with = [](std::vector<Member> extra) {
        auto m = jre_members();
        m.insert(m.end(), extra.begin(), extra.end());
        return m;
    };
    // A stored ZIP whose member's bytes no longer match its CRC.
    std::string bad_crc =
        make_archive(with({{TOP + "/lib/marker", Member::File, "CRC-MARKER-CONTENT"}}), true, true);
    // One letter is swapped for another, so lengths and offsets stay right and only the checksum
    // disagrees. The search needs the member stored uncompressed: in compressed data the text
    // might not be found, and the index would be out of range.
    bad_crc[bad_crc.find("CRC-MARKER-CONTENT")] = 'X';
    const std::string tar = make_archive(jre_members(), false);

    struct Case {
        std::string name;
        std::string bytes;
        bool zip;
        std::string expected;
    };
    std::vector<Case> cases;
    // Six names, each packed both ways, give twelve cases. They cover climbing at the start,
    // climbing after a harmless folder, and absolute paths, with either kind of slash.
    for (const std::string bad : {"../evil.txt", "a/../../evil.txt", "/evil.txt", "..\\evil.txt",
                                  "a\\..\\..\\evil.txt", "\\evil.txt"}) {
        // libarchive's ZIP reader hands names over with backslashes turned into "/".
        std::string slashed = bad;
        // The expected message must quote the name as the reader reports it. For `..\evil.txt` the
        // tar case expects `..\evil.txt` and the ZIP case `../evil.txt`.
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        for (bool zip : {false, true})
            cases.push_back({bad + (zip ? " (zip)" : " (tar)"),
                             make_archive(with({{bad, Member::File, "evil"}}), zip), zip,
                             refused + (zip ? slashed : bad) + ". Refused."});
    }
    // Counted from the link's folder `bin`, the first `..` reaches the top folder and the second
    // leaves it, so the target is `x` beside the top folder.
    cases.push_back({"link out of the archive",
                     make_archive(with({{TOP + "/bin/x", Member::Symlink, "../../x"}}), false), false,
                     refused + TOP + "/bin/x. Refused."});
    cases.push_back({"absolute link",
                     make_archive(with({{TOP + "/passwd", Member::Symlink, "/etc/passwd"}}), true), true,
                     refused + TOP + "/passwd. Refused."});
    // One step up from the top folder is enough to be refused: links must stay within that folder,
    // not merely within the place of unpacking.
    cases.push_back({"link to a sibling of the top folder",
                     make_archive(with({{TOP + "/sib", Member::Symlink, "../other"}}), false), false,
                     refused + TOP + "/sib. Refused."});
    // Read as plain text, `up/../../x` seen from `a/b/c` is `a/b/x`, which is inside. Followed on
    // disk, `up` leads to `a`, the next `..` to the top folder and the last one out of it. A check
    // on the text alone would accept it.
    cases.push_back({"link through another link",
                     make_archive(with({{TOP + "/a/b/c/up", Member::Symlink, "../.."},
                                        {TOP + "/a/b/c/sneaky", Member::Symlink, "up/../../x"}}),
                                  false),
                     false, refused + TOP + "/a/b/c/sneaky. Refused."});
    // A hard link's target is a path from the root of the archive, not from the link's folder, so
    // `../x` leaves the archive at once.
    cases.push_back({"hard link out", make_archive(with({{TOP + "/h", Member::Hardlink, "../x"}}), false),
                     false, refused + TOP + "/h. Refused."});
    // The name is harmless here; the entry is refused for its type, being neither a file, a folder
    // nor a link.
    cases.push_back({"fifo", make_archive(with({{TOP + "/fifo", Member::Fifo}}), false), false,
                     refused + TOP + "/fifo. Refused."});
    // Each member is acceptable by itself, so the complaint is about the layout and names no file.
    cases.push_back({"two top folders",
                     make_archive(with({{"other/", Member::Dir}, {"other/x", Member::File, "x"}}), false),
                     false, layout});
    cases.push_back({"no bin/java",
                     make_archive({{"jdk/", Member::Dir}, {"jdk/bin/javac", Member::File, "x"}}, true), true,
                     layout});
    // The same bytes are served as both kinds, because a tar.gz and a ZIP are opened as different
    // formats and both must end in the same message.
    cases.push_back({"no archive at all", "this is not an archive", false, damaged});
    cases.push_back({"no zip at all", "this is not an archive", true, damaged});
    cases.push_back({"a plain tar", std::string(10240, '\0'), false, damaged});
    cases.push_back({"bad CRC", bad_crc, true, damaged});
    // The first half still begins as a proper gzip stream, so the damage comes to light only after
    // reading has started.
    cases.push_back({"truncated tar.gz", tar.substr(0, tar.size() / 2), false, damaged});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the earlier runtime alone, so leftovers of one case cannot hide or
        // cause a failure in the next.
        fs::remove_all(dir() / "app");
        old_runtime();
        serve_runtime(c.bytes, c.zip);
        EXPECT_EQ(setup_error_of([&] { install(); }), c.expected);
        EXPECT_EQ(read_file(dest() / "bin" / "java"), "the earlier runtime");
        EXPECT_EQ(beside_dest(), std::set<std::string>{"java21"});
        // These are the folders above the runtime folder and the root of the file system, where a
        // climbing or absolute name could land. The runtime folder itself is covered by the check
        // on `beside_dest()`.
        EXPECT_FALSE(fs::exists(dir() / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir() / "app" / "evil.txt"));
        EXPECT_FALSE(fs::exists("/evil.txt"));
        EXPECT_TRUE(probes.empty());
    }
}

// A refused archive gives back its reader and the file it opened: a tar that is not gzipped opens
// and is refused after, the junk files fail at the open.
TEST_F(JavaInstallTest, RefusedArchivesCloseWhatTheyOpened) {
    namespace sd = server_setup::detail;
    struct Case {
        std::string name;
        std::string bytes;
        sd::ArchiveKind kind;
    };
    const std::vector<Case> cases = {
        {"a tar that is not gzipped", make_archive(jre_members(), false, true), sd::ArchiveKind::TarGz},
        {"no archive at all", "this is not an archive", sd::ArchiveKind::TarGz},
        {"no zip at all", "this is not an archive", sd::ArchiveKind::Zip},
    };
    fs::create_directories(dir() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir() / "refused", c.bytes);
        // Counted after the archive is written and before the first attempt, so that only the
        // extraction can change the number.
        const std::size_t before = open_descriptors();
        // Repetition makes a small leak plain: one descriptor lost per refusal would leave the
        // count 200 higher.
        for (int i = 0; i < 200; ++i)
            EXPECT_THROW(sd::extract_checked(dir() / "refused", c.kind, dir() / "out"), sd::ArchiveDamaged);
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_TRUE(fs::is_empty(dir() / "out"));
    }
}

// The name check has to compare whole path parts. A search for `..` anywhere in the text would
// refuse `..b` and `b..`, which are ordinary folder names.
TEST_F(JavaInstallTest, NamesThatOnlyLookLikeDotDotAreAccepted) {
    serve_runtime(make_archive(
        [] {
            auto m = jre_members();
            m.push_back({TOP + "/a/..b/c", Member::File, "ok"});
            m.push_back({TOP + "/a/b../c", Member::File, "ok"});
            m.push_back({TOP + "/lib/same", Member::Hardlink, TOP + "/lib/modules"});
            return m;
        }(),
        false));
    install();
    EXPECT_EQ(read_file(dest() / "a" / "..b" / "c"), "ok");
    EXPECT_EQ(read_file(dest() / "a" / "b.." / "c"), "ok");
    // Two names for one file show that a real hard link was made; a copy would leave the count at
    // 1.
    EXPECT_EQ(fs::hard_link_count(dest() / "lib" / "modules"), 2u);
}

TEST_F(JavaInstallTest, TheQueryAndTheLinkAreChecked) {
    const std::string unexpected = "adoptium.test sent an unexpected answer for Java 21. Try again later.";
    const std::string bad_link = "adoptium.test sent an unexpected download link. Refused.";
    const std::string http_link = "http://" + jre_link().substr(8);
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    };
    // The checksum `ab` and the size 1 match no real archive. They do no harm, as these answers
    // must be refused before a download could be compared with them. The link on another host ends
    // in `.zip`, which leaves the host as its only flaw.
    const std::vector<Case> cases = {
        {"empty array", "[]", unexpected},
        {"object", "{}", unexpected},
        {"no binary", json::array({{{"x", 1}}}).dump(), unexpected},
        {"no package", json::array({{{"binary", {{"installer", {}}}}}}).dump(), unexpected},
        {"size abc", asset_answer(jre_link(), "ab", "abc").dump(), unexpected},
        {"size null", asset_answer(jre_link(), "ab", json::object()).dump(), unexpected},
        {"not JSON", "<html>", unexpected},
        {"http link", asset_answer(http_link, "ab", 1).dump(), bad_link},
        {".ZIP in capitals", asset_answer(jre_link(".ZIP"), "ab", 1).dump(), bad_link},
        {"another host", asset_answer("https://example.com/adoptium/jre.zip", "ab", 1).dump(), bad_link},
        {"no archive", asset_answer(jre_link(".msi"), "ab", 1).dump(), bad_link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.json(assets_path(), c.answer);
        EXPECT_EQ(setup_error_of([&] { install(); }), c.expected);
        // A refused answer must leave no trace, not even the folder that would hold the runtime.
        EXPECT_FALSE(fs::exists(runtime()));
    }
    // A size given as a text of digits is that number.
    const std::string bytes = make_archive(jre_members(), false);
    serve_runtime(bytes);
    // Set after `serve_runtime` so that this answer is the one in force. Its checksum is in
    // capitals, so the comparison must also ignore letter case.
    server.json(assets_path(),
                asset_answer(jre_link(), upper(sha256_hex(bytes)), std::to_string(bytes.size())).dump());
    // Starts at a value no download can have, so the check also fails if progress is never
    // reported.
    std::int64_t total = -1;
    ss::install_java21(
        dest(), [&](std::int64_t, std::int64_t t) { total = t; }, {}, probe(), ep);
    EXPECT_EQ(total, static_cast<std::int64_t>(bytes.size()));
}

TEST_F(JavaInstallTest, DownloadFailures) {
    const std::string bytes = make_archive(jre_members(), false);
    serve_runtime(bytes);
    // The size is true and the checksum has the right length, which leaves the digest itself as
    // the only mismatch.
    server.json(assets_path(), asset_answer(jre_link(), std::string(64, '0'), bytes.size()).dump());
    EXPECT_EQ(setup_error_of([&] { install(); }),
              "The downloaded Java 21 failed its SHA-256 check and was deleted. Try again.");
    EXPECT_TRUE(beside_dest().empty());

    server.status(jre_link().substr(server.base_url().size()), 404);
    // With the right checksum back in place, the missing archive is the only thing left to fail.
    server.json(assets_path(), asset_answer(jre_link(), sha256_hex(bytes), bytes.size()).dump());
    EXPECT_EQ(setup_error_of([&] { install(); }),
              "Can't reach adoptium.test (Not Found). Check the internet connection and try again.");

    // Now the query fails instead of the download. Both give the same sentence, with the server's
    // reason in brackets.
    server.status(assets_path(), 503);
    EXPECT_EQ(
        setup_error_of([&] { install(); }),
        "Can't reach adoptium.test (Service Unavailable). Check the internet connection and try again.");
    EXPECT_TRUE(beside_dest().empty());
}

TEST_F(JavaInstallTest, TheTestRunDecides) {
    serve_runtime(make_archive(jre_members(), false));
    const std::string java = (dest() / "bin" / "java").string();
    EXPECT_EQ(
        setup_error_of([&] { install(probe(22, true, "version \"22.0.1\"")); }),
        "Java 21 was unpacked but does not start properly (version \"22.0.1\"). An antivirus program may be "
        "blocking " +
            java + "; allow it and try again.");
    EXPECT_TRUE(fs::exists(java));  // the new files stay
    // The version text is a proper 21.0.5, so only the missing 64-bit support can cause this
    // failure.
    EXPECT_EQ(
        setup_error_of([&] { install(probe(21, false)); }),
        "Java 21 was unpacked but does not start properly (version \"21.0.5\"). An antivirus program may be "
        "blocking " +
            java + "; allow it and try again.");
    // The files left by the two failed runs must not stand in the way of a later install.
    EXPECT_EQ(setup_error_of([&] { install(probe(21, true)); }), "no error");
}

TEST_F(JavaInstallTest, ASecondInstallReplacesTheRuntimeAndALeftoverOldFolderGoes) {
    serve_runtime(make_archive(jre_members(), true), true);
    old_runtime();
    // The new archive has no such file. If it were still there afterwards, the new runtime would
    // have been unpacked over the old one instead of replacing it.
    write_file(dest() / "lib" / "only-in-the-old-one", "x");
    write_file(runtime() / "java21.old" / "junk", "left by a failed run");
    install();
    EXPECT_EQ(read_file(dest() / "bin" / "java"), FAKE_JAVA_21);
    EXPECT_FALSE(fs::exists(dest() / "lib" / "only-in-the-old-one"));
    EXPECT_EQ(beside_dest(), std::set<std::string>{"java21"});
}

TEST_F(JavaInstallTest, AFailedFinalMoveKeepsTheEarlierRuntime) {
    serve_runtime(make_archive(jre_members(), false));
    old_runtime();
    ss::testing::set_before_final_move([] {
        throw fs::filesystem_error("cannot move folder",
                                   std::make_error_code(std::errc::device_or_resource_busy));
    });
    const std::string error = setup_error_of([&] { install(); });
    // The hook is set through a free function and does not end with the fixture. Left in place, it
    // would make later installs fail too.
    ss::testing::set_before_final_move({});
    // Only the start is compared, because the standard library words the rest of a
    // `filesystem_error` text in its own way.
    EXPECT_EQ(error.rfind("Java 21 could not be installed (filesystem_error: ", 0), 0u) << error;
    EXPECT_EQ(read_file(dest() / "bin" / "java"), "the earlier runtime");
    EXPECT_EQ(beside_dest(), std::set<std::string>{"java21"});
    EXPECT_TRUE(probes.empty());
}

// The search's own places only: no environment, no install folders, so the machine's Javas stay out.
java_finder::Places no_system_places() {
    java_finder::Places places;
    // Answers every variable as unset.
    places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return places;
}

TEST_F(JavaInstallTest, TheRealTestRunAndTheSearchFindTheNewRuntime) {
    // The probe and the search should look at the file made here, not at an answer remembered from
    // an earlier test.
    java_finder::clear_cache_for_tests();
    serve_runtime(make_archive(jre_members(), false));
    const std::string java = ss::install_java21(dest(), {}, {}, {}, ep);  // the search's own probe
    EXPECT_EQ(java, (dest() / "bin" / "java").string());

    std::vector<std::string> report;
    auto found =
        java_finder::find(21, {21}, std::vector<std::string>{dest().string()}, &report, no_system_places());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, java);
    // Exactly one line proves that no other Java was looked at, since the search reports the
    // places it tried.
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0], "Velmora's own Java: " + java + " -> Java 21");
}

TEST_F(JavaInstallTest, ARuntimeThatAnswersAnotherMajorFailsTheRealTestRun) {
    java_finder::clear_cache_for_tests();
    // Writes to standard error, as `java -version` does, and says 64-Bit, so the major is the only
    // thing wrong with it.
    const std::string java22 =
        "#!/bin/sh\necho 'openjdk version \"22.0.1\" 2025-01-21' >&2\n"
        "echo 'OpenJDK 64-Bit Server VM (build 22.0.1+8, mixed mode)' >&2\n";
    serve_runtime(make_archive(jre_members(java22), true), true);
    const std::string java = (dest() / "bin" / "java").string();
    EXPECT_EQ(
        setup_error_of([&] { ss::install_java21(dest(), {}, {}, {}, ep); }),
        "Java 21 was unpacked but does not start properly (version \"22.0.1\"). An antivirus program may be "
        "blocking " +
            java + "; allow it and try again.");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The vendor's JDK installer record and its download, which no caller uses.
TEST_F(SetupTest, TemurinInstallerRecordAndDownload) {
    const std::string msi(100'000, 'i');
    const std::string link =
        server.base_url() + "/gh/adoptium/temurin21-binaries/OpenJDK21U-jdk_x64_windows.msi";
    // The checksum goes out in capitals and the size as text. The record must come back with the
    // checksum in lower case and the size as a number.
    auto answer = [&](const std::string& name, const std::string& sha) {
        return json::array(
                   {{{"binary",
                      {{"installer",
                        {{"name", name}, {"link", link}, {"checksum", upper(sha)}, {"size", "100000"}}}}}}})
            .dump();
    };
    server.file(link.substr(server.base_url().size()), msi);
    server.json("/v3/assets/latest/21/hotspot", answer("OpenJDK21U-jdk_x64_windows.msi", sha256_hex(msi)));
    const ss::InstallerRecord r = ss::temurin_installer({}, ep);
    EXPECT_EQ(r.name, "OpenJDK21U-jdk_x64_windows.msi");
    EXPECT_EQ(r.url, link);
    EXPECT_EQ(r.sha256, sha256_hex(msi));
    EXPECT_EQ(r.size, 100'000);

    std::int64_t last = 0;
    const fs::path folder = dir() / "downloads";
    // Both files stand there before the download. Only the one with a part between `temurin21.`
    // and `.part` counts as its leftover; the other must survive.
    write_file(folder / "temurin21.0123abcd.part", "an earlier download, killed");
    write_file(folder / "temurin21.part", "not this download's name");
    EXPECT_EQ(ss::download_temurin(
                  folder, [&](std::int64_t got, std::int64_t) { last = got; }, {}, ep),
              (folder / "temurin21.msi").string());
    EXPECT_EQ(read_file(folder / "temurin21.msi"), msi);
    EXPECT_EQ(last, 100'000);
    EXPECT_FALSE(fs::exists(folder / "temurin21.0123abcd.part"));
    EXPECT_EQ(read_file(folder / "temurin21.part"), "not this download's name");

    server.json("/v3/assets/latest/21/hotspot",
                answer("OpenJDK21U-jdk_x64_windows.msi", std::string(64, '0')));
    EXPECT_EQ(setup_error_of([&] { ss::download_temurin(dir() / "again", {}, {}, ep); }),
              "The downloaded Java installer failed its SHA-256 check and was deleted. Try again.");
    EXPECT_TRUE(fs::is_empty(dir() / "again")) << "no part file left";

    // Only the name changes to `.zip`, while the link still ends in `.msi`. The name is therefore
    // checked too, and a mismatch is reported as a bad link.
    server.json("/v3/assets/latest/21/hotspot", answer("OpenJDK21U-jdk_x64_windows.zip", sha256_hex(msi)));
    EXPECT_EQ(setup_error_of([&] { ss::temurin_installer({}, ep); }),
              "adoptium.test sent an unexpected download link. Refused.");
    server.status("/v3/assets/latest/21/hotspot", 404);
    // This path shows the full `HTTP Error 404: Not Found`, whereas the runtime install shows the
    // reason `Not Found` alone.
    EXPECT_EQ(setup_error_of([&] { ss::temurin_installer({}, ep); }),
              "Can't reach adoptium.test (HTTP Error 404: Not Found). Check the internet connection and try "
              "again.");
}

}  // namespace
}  // namespace ostrel::testing
