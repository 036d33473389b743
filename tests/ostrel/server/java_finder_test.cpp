// The Java search over fake `java` scripts in temporary folders: the probe's answers and
// failures, its cache, the choice, and the candidate places of Linux and of Windows (a fake
// registry and environment). Nothing here depends on a Java the machine has installed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <map>
#include <tuple>
#include <thread>

#include "java_script.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using java_finder::Places;
using java_finder::Registry;

// Counts the lines of the counter file a fake script was given. A missing file means no run and
// gives 0, so a test can prove that a script was never started.
std::size_t runs(const fs::path& counter) {
    std::error_code ec;
    if (!fs::exists(counter, ec)) return 0;
    return split_lines(read_file(counter)).size();
}

// Places of the tests: only what is given, no registry, Linux rules.
Places test_places(std::map<std::string, std::string> env, std::vector<std::string> install_dirs = {}) {
    // Starts from default Places and fills in just the environment lookup and the install folders,
    // so the variables and folders of the machine running the tests don't come in through these
    // two.
    Places p;
    // The lambda owns the moved map, so the lookup stays valid after this function returns. An
    // absent name gives nullopt and not an empty string, which keeps "unset" apart from "set but
    // empty".
    p.env = [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    p.install_dirs = std::move(install_dirs);
    return p;
}

// GoogleTest builds a new fixture object for each test, so every test has its own tmp_ and can
// reuse folder names such as "a" or "counter" without meeting another test's scripts.
class JavaFinderTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // The probe cache outlives a single fixture when tests share a process. Clearing it here
        // keeps the run counts below independent of the order in which tests run.
        java_finder::clear_cache_for_tests();
    }
    fs::path dir(const std::string& name) const { return tmp_.path() / name; }
    TempDir tmp_;
};

// ---- probe ----------------------------------------------------------------------------------

struct AnswerCase {
    // Serves both as the trace label and as the folder of the script, so it must be unique: two
    // rows of the same name would write the same file.
    const char* name;
    std::string err;
    std::string out;
    // 0 means that no version was recognised; `version` then holds the failure text in place of
    // the matched version.
    int major;
    bool bits64;
    std::string version;
};

TEST_F(JavaFinderTest, ProbeReadsTheAnswer) {
    // Sets up the 120-character limit of a quoted answer. The outer spaces go first, then 100 a's,
    // one space and 19 b's remain: 100 + 1 + 19 = 120. The "huge unclosed" row meets the same
    // limit with 19 characters up to "21" plus 101 sevens.
    const std::string long_text = "  " + std::string(100, 'a') + " " + std::string(100, 'b') + "  \n";
    // "64-Bit" and "64-bit" count as 64-bit, "64-BIT" does not. "1.8.0_392" gives major 8, while a
    // lone "1" stays 1. Each invalid byte becomes one U+FFFD, so two bad bytes give two of them.
    // The length limit applies to unexpected answers alone: the "long closed" row keeps all of its
    // 60000 digits.
    const std::vector<AnswerCase> cases = {
        {"jdk21", "openjdk version \"21.0.5\" 2024-10-15\nOpenJDK 64-Bit Server VM\n", "", 21, true,
         "version \"21.0.5\""},
        {"no64", "openjdk version \"21.0.5\" 2024-10-15\nClient VM\n", "", 21, false, "version \"21.0.5\""},
        {"caps64", "openjdk version \"21.0.5\"\nOpenJDK 64-BIT Server VM\n", "", 21, false, "version \"21.0.5\""},
        {"java8", "java version \"1.8.0_392\"\nJava HotSpot(TM) 64-Bit Server VM\n", "", 8, true,
         "version \"1.8.0_392\""},
        {"single1", "java version \"1\"\n64-bit\n", "", 1, true, "version \"1\""},
        {"stdout", "", "openjdk version \"17.0.2\"\r\nOpenJDK 64-Bit Server VM\r\n", 17, true, "version \"17.0.2\""},
        {"hello", "  hello \n", "", 0, false, "unexpected answer: hello"},
        {"empty", "", "", 0, false, "unexpected answer: "},
        {"long", long_text, "", 0, false, "unexpected answer: " + std::string(100, 'a') + " " + std::string(19, 'b')},
        {"invalid", "bad \xff\xfe byte", "", 0, false, "unexpected answer: bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        // Answers long enough to overflow the stack of a recursive pattern matcher.
        {"huge unclosed", "openjdk version \"21" + std::string(100000, '7') + "\n64-Bit\n", "", 0, false,
         "unexpected answer: openjdk version \"21" + std::string(101, '7')},
        {"long closed", "version \"21." + std::string(60000, '5') + "\" 64-Bit\n", "", 21, true,
         "version \"21." + std::string(60000, '5') + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row gives each script its own path, so no row can be served by the
        // cached answer of an earlier one.
        const fs::path java = write_java(dir(c.name) / "java", c.err, c.out);
        const auto info = java_finder::probe(java.string(), "label");
        EXPECT_EQ(info.path, java.string());
        EXPECT_EQ(info.major, c.major);
        EXPECT_EQ(info.bits64, c.bits64);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.source, "label");
        // usable() asks for a known major and 64 bits, not for a minimum: the Java 8 row is usable
        // here. The minimum is applied later, by find().
        EXPECT_EQ(info.usable(), c.major > 0 && c.bits64);
    }
}

TEST_F(JavaFinderTest, ProbeFailuresThatRunNothingOrCannotRun) {
    // Neither the folder nor the file exists. The result still carries the label it was given, so
    // a report can say where the missing path came from.
    const auto missing = java_finder::probe((dir("none") / "java").string(), "PATH");
    EXPECT_EQ(missing.major, 0);
    EXPECT_EQ(missing.version, "missing");
    EXPECT_EQ(missing.source, "PATH");

    // Not executable (root too needs an execute bit to run a file) and not of a runnable format.
    const fs::path counter = dir("counter");
    // The script would give a good Java 21 answer if it ran, so both the error text and the
    // untouched counter show that the missing execute bit stopped it.
    const fs::path no_exec = write_java(dir("noexec") / "java", JAVA21_ANSWER, "", counter);
    ::chmod(no_exec.c_str(), 0644);
    const fs::path garbage = dir("garbage") / "java";
    // The content begins with neither "#!" nor the magic of a binary format, so the system refuses
    // to execute it with ENOEXEC even though the execute bits are set.
    write_file(garbage, std::string("\x01\x02\x03\x04 not a program"));
    ::chmod(garbage.c_str(), 0755);

    EXPECT_EQ(java_finder::probe(no_exec.string()).version, std::string("cannot run (") + std::strerror(EACCES) + ")");
    EXPECT_EQ(java_finder::probe(garbage.string()).version, std::string("cannot run (") + std::strerror(ENOEXEC) + ")");
    EXPECT_EQ(runs(counter), 0u);
}

TEST_F(JavaFinderTest, ProbeTimeOutEndsTheScriptAndWhatItStarted) {
    const fs::path pids = dir("pids");
    // The shell's ">" creates a file but not its folder, so the folder must exist before the
    // script runs.
    fs::create_directories(pids);
    // "$$" is the pid of the script's shell and "$!" that of the sleep it put in the background.
    // Both are written before the last sleep, so they are on disk well before the one-second limit
    // ends the script.
    const std::string extra = "echo $$ > " + shell_quoted((pids / "script").string()) + "\n" + "sleep 30 &\n" +
                              "echo $! > " + shell_quoted((pids / "child").string()) + "\n" + "sleep 30\n";
    const fs::path java = write_java(dir("slow") / "java", "", "", {}, extra);

    const auto t0 = std::chrono::steady_clock::now();
    const auto info = java_finder::probe(java.string(), "", 1.0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(info.version, "did not answer within 1 s");
    EXPECT_EQ(info.major, 0);
    EXPECT_GE(took, 0.95);  // poll() counts whole milliseconds
    // The bound lies far below the script's 30 s sleep: a probe that waited for the script, or for
    // the child holding its output open, would fail here. The slack above 1 s is for slow
    // machines.
    EXPECT_LT(took, 10.0);

    for (const char* name : {"script", "child"}) {
        SCOPED_TRACE(name);
        const std::string text = py_strip(read_file(pids / name));
        const pid_t pid = std::stoi(text);
        bool gone = false;
        // A killed process can stay visible for a moment, above all the background sleep, which is
        // a child of the script and not of this process. The loop allows 100 × 20 ms = 2 s and
        // stops as soon as the pid is gone.
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !platform::pid_running(pid);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone);
    }
}

TEST_F(JavaFinderTest, ProbeCachesSuccessesByFileAndTime) {
    const fs::path counter = dir("counter");
    const fs::path java = write_java(dir("a") / "java", JAVA21_ANSWER, "", counter);

    EXPECT_EQ(java_finder::probe(java.string(), "first").major, 21);
    // The answer comes from the cache, since the counter stays at 1, but the label of this call
    // replaces the stored one in the returned copy.
    const auto again = java_finder::probe(java.string(), "second");
    EXPECT_EQ(runs(counter), 1u);
    EXPECT_EQ(again.major, 21);
    EXPECT_EQ(again.source, "second");
    // Without a label the cached one shows. It is still "first", so the call labelled "second" did
    // not change the cache entry.
    EXPECT_EQ(java_finder::probe(java.string()).source, "first");
    EXPECT_EQ(runs(counter), 1u);

    // A new time within the same second: only the nanoseconds change.
    struct stat st {};
    ASSERT_EQ(::stat(java.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    // The modulo keeps tv_nsec within 0 to 999999999, the range utimensat accepts: 999999999
    // becomes 0. The seconds stay as they are, so the new time differs in either case, and a cache
    // comparing whole seconds would miss the change.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, java.c_str(), times, 0), 0);
    EXPECT_EQ(java_finder::probe(java.string()).major, 21);
    EXPECT_EQ(runs(counter), 2u);

    // A failure is not remembered.
    const fs::path bad_counter = dir("bad_counter");
    const fs::path bad = write_java(dir("bad") / "java", "hello", "", bad_counter);
    // Both calls see the same file with the same time, so a remembered failure would leave the
    // counter at 1. Probing again lets a Java that failed once be found later.
    java_finder::probe(bad.string());
    java_finder::probe(bad.string());
    EXPECT_EQ(runs(bad_counter), 2u);
}

// ---- choice ----------------------------------------------------------------------------------

struct ChoiceCase {
    // Becomes part of the folder names put into PATH, so it must not contain ':', which would
    // split the entry in two.
    const char* name;
    std::vector<std::string> answers;  // one PATH folder each, in PATH order
    int chosen;                        // index into answers, -1 for none
};

TEST_F(JavaFinderTest, FindChoosesThePreferredThenTheLowestMajor) {
    // Has a valid version line but no 64-bit mark, so it is a Java 21 that find() must not choose.
    const std::string java21_32 = "openjdk version \"21.0.5\"\nOpenJDK Server VM\n";
    // Minimum and preferred major are both 21. With 25 and 21 the preferred 21 wins though it
    // comes later; with 25 and 22 none is preferred, so the lower 22 wins. Of two equal majors the
    // first in PATH stays. A 32-bit 21 loses to a 64-bit 25, and alone it yields nothing, as do 17
    // and an answer without a version.
    const std::vector<ChoiceCase> cases = {
        {"21 after 25", {java_answer(25), java_answer(21)}, 1},
        {"22 and 25", {java_answer(25), java_answer(22)}, 1},
        {"two 21s", {java_answer(21), java_answer(21)}, 0},
        {"32-bit 21 and 25", {java21_32, java_answer(25)}, 1},
        {"32-bit 21 only", {java21_32}, -1},
        {"below the minimum", {java_answer(17), "hello"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        std::vector<fs::path> javas;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const fs::path folder = dir(std::string(c.name) + "/" + std::to_string(i));
            javas.push_back(write_java(folder / "java", c.answers[i]));
            // The separator goes before each folder but the first, so PATH gets no empty entry and
            // the report has exactly one line per answer.
            if (i) path += ':';
            path += folder.string();
        }
        std::vector<std::string> report;
        const auto found = java_finder::find(21, {21}, std::nullopt, &report, test_places({{"PATH", path}}));
        // Tested before the index is used: -1 cast to size_t would point far outside `javas`.
        if (c.chosen < 0) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->path, javas[static_cast<std::size_t>(c.chosen)].string());
        }
        // Holds when nothing is chosen too: rejected candidates are reported like the chosen one.
        EXPECT_EQ(report.size(), c.answers.size());
    }
}

TEST_F(JavaFinderTest, FindReportsEveryCandidateAndLogsTheChoice) {
    const fs::path a = write_java(dir("a") / "java", "openjdk version \"21.0.5\"\nClient VM\n");
    const fs::path b = write_java(dir("b") / "java", "hello");
    const fs::path c = write_java(dir("c") / "java", java_answer(21));
    std::vector<std::string> report;
    log::Capture cap;
    const auto found = java_finder::find(
        21, {21}, std::nullopt, &report,
        test_places({{"PATH", dir("a").string() + ":" + dir("b").string() + ":" + dir("c").string()}}));
    ASSERT_TRUE(found);
    // A report line is label, path and verdict, in the order of the walk. A Java that answered but
    // lacks 64 bits is shown with its major and "(32-bit)", and one without a version with its
    // failure text.
    EXPECT_EQ(report, (std::vector<std::string>{"PATH: " + a.string() + " -> Java 21 (32-bit)",
                                                "PATH: " + b.string() + " -> unexpected answer: hello",
                                                "PATH: " + c.string() + " -> Java 21"}));
    const auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "java");
    EXPECT_EQ(records[0].level, log::Level::DEBUG);
    // The record keeps the format and its arguments apart, so the pattern is checked unfilled and
    // the filled text through message().
    EXPECT_EQ(records[0].fmt, "Java %d for the server: %s (%s, %.1f s)");
    ASSERT_EQ(records[0].args.size(), 4u);
    // rfind with position 0 works as "starts with". The rest of the line is the measured time,
    // which differs from run to run and is left unchecked.
    EXPECT_EQ(records[0].message().rfind("Java 21 for the server: " + c.string() + " (PATH, ", 0), 0u);

    // The same choice again (the setup guide looks every 2 s) is not logged again; another one is.
    {
        log::Capture again;
        // PATH now lacks folder b, yet c is chosen as before. What decides about logging is the
        // choice, not the list of candidates. The report pointer may be null.
        ASSERT_TRUE(java_finder::find(21, {21}, std::nullopt, nullptr,
                                      test_places({{"PATH", dir("a").string() + ":" + dir("c").string()}})));
        EXPECT_TRUE(again.records().empty());
        // Also a Java 21, so only the path differs from the last choice, and that is enough for a
        // new record.
        const fs::path d = write_java(dir("d") / "java", java_answer(21));
        ASSERT_TRUE(java_finder::find(21, {21}, std::nullopt, nullptr, test_places({{"PATH", dir("d").string()}})));
        ASSERT_EQ(again.records().size(), 1u);
        EXPECT_NE(again.records()[0].message().find(d.string()), std::string::npos);
    }

    std::vector<std::string> none_report;
    log::Capture quiet;
    // With no candidates at all there is no report line and no record, so a caller has to handle
    // an empty report itself.
    EXPECT_FALSE(java_finder::find(21, {21}, std::nullopt, &none_report, test_places({})));
    EXPECT_TRUE(none_report.empty());
    EXPECT_TRUE(quiet.records().empty());
}

TEST_F(JavaFinderTest, OwnRuntimeWithThePreferredMajorEndsTheWalk) {
    const fs::path own = server_proc::JAVA_RUNTIME() / "bin" / "java";
    write_java(own, java_answer(21));
    const fs::path counter = dir("counter");
    // As good as the own runtime and on PATH. If the walk went on after the own one, this script
    // would be probed and the counter would show it.
    write_java(dir("path") / "java", java_answer(21), "", counter);

    std::vector<std::string> report;
    const auto java = server_proc::find_java(&report, test_places({{"PATH", dir("path").string()}}));
    EXPECT_EQ(java, own.string());
    EXPECT_EQ(report, std::vector<std::string>{"Velmora's own Java: " + own.string() + " -> Java 21"});
    EXPECT_EQ(runs(counter), 0u);
    EXPECT_EQ(server_proc::java_major(own.string()), 21);
    EXPECT_EQ(server_proc::java_major((dir("none") / "java").string()), 0);

    // An own runtime below the minimum is reported and passed over.
    write_java(own, java_answer(17));
    // Emptied so that the size checked below counts the lines of the second walk alone.
    report.clear();
    // The own path was already probed as Java 21. Rewriting the script gave the file a new time,
    // so the cached answer no longer fits and the report shows 17. The walk then goes on to PATH,
    // which gives the second line.
    const auto other = server_proc::find_java(&report, test_places({{"PATH", dir("path").string()}}));
    EXPECT_EQ(other, (dir("path") / "java").string());
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], "Velmora's own Java: " + own.string() + " -> Java 17");
}

// ---- Linux places ------------------------------------------------------------------------------

std::vector<std::string> labels_of(const std::vector<java_finder::Candidate>& list) {
    // Drops the paths and keeps order and duplicates, for checks where only the source of a
    // candidate matters.
    std::vector<std::string> labels;
    for (const auto& c : list) labels.push_back(c.first);
    return labels;
}

TEST_F(JavaFinderTest, CandidatesFromJavaHomePathAndInstallFolders) {
    const fs::path home = dir("jdk");
    const fs::path home_java = write_java(home / "bin" / "java", JAVA21_ANSWER);
    const fs::path second = write_java(dir("second") / "java", JAVA21_ANSWER);
    const fs::path quoted = write_java(dir("quoted dir") / "java", JAVA21_ANSWER);
    const fs::path base = dir("jvm");
    const fs::path j17 = write_java(base / "jdk-17" / "bin" / "java", JAVA21_ANSWER);
    const fs::path j21 = write_java(base / "jdk-21" / "bin" / "java", JAVA21_ANSWER);
    write_java(base / "jdk-22" / "java", JAVA21_ANSWER);  // no bin folder: not found

    // The entries are, in order: the bin folder JAVA_HOME already gave, a folder that does not
    // exist, a plain one, a blank one, and one in quotes with spaces around it. The first three
    // kinds of unusable entry add nothing; quotes and outer spaces are taken off the last.
    const std::string path = (home / "bin").string() + ":" + dir("empty").string() + ":" + second.parent_path().string() +
                             ":   :" + "  \"" + quoted.parent_path().string() + "\"  ";
    const auto list = java_finder::candidates(std::nullopt,
                                              test_places({{"JAVA_HOME", home.string()}, {"PATH", path}}, {base.string()}));
    // The order is JAVA_HOME, install folders, PATH. A java reached twice stays under its first
    // label, so home/bin does not appear again as PATH. Within one install folder jdk-21 comes
    // before jdk-17.
    EXPECT_EQ(list, (std::vector<java_finder::Candidate>{{"JAVA_HOME", home_java.string()},
                                                         {"folder " + base.string(), j21.string()},
                                                         {"folder " + base.string(), j17.string()},
                                                         {"PATH", second.string()},
                                                         {"PATH", quoted.string()}}));

    // Own runtimes come first with their label; none given, none labelled so.
    const auto own = java_finder::candidates(std::vector<std::string>{home.string()}, test_places({}));
    EXPECT_EQ(labels_of(own), std::vector<std::string>{java_finder::OWN_JAVA});
    EXPECT_TRUE(java_finder::candidates(std::vector<std::string>{}, test_places({})).empty());
}

TEST_F(JavaFinderTest, RelativePathEntriesAreSkipped) {
    // Scripts lie both here and in "rel", and this becomes the current folder, so every entry of
    // the PATH below would lead to an existing java if it were resolved against it.
    const fs::path work = dir("work");
    write_java(work / "java", JAVA21_ANSWER);
    write_java(work / "rel" / "java", JAVA21_ANSWER);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    const auto list = java_finder::candidates(std::nullopt, test_places({{"PATH", "rel::.:" + std::string("./rel")}}));
    // The current folder belongs to the whole process. It is put back before the check, and before
    // the temporary folder is removed, so later tests don't start in a folder that is gone.
    fs::current_path(before);
    EXPECT_TRUE(list.empty()) << list.size() << " " << (list.empty() ? "" : list[0].second);
}

// ---- Windows places, with a fake registry ----------------------------------------------------

class FakeRegistry : public Registry {
public:
    struct Key {
        std::map<std::string, Value> values;  // by lower-cased name
        // Names as first spelled, in the order they were added; sub_key() indexes into this list,
        // so the order of set() calls decides the order of enumeration.
        std::vector<std::string> subs;
    };

    // Creates the key and its parents; `value` set when a name is given.
    void set(Hive hive, View view, const std::string& key, const std::string& name = "", const std::string& data = "",
             bool text = true) {
        // Grows by one part per round: for "A\B\C" the keys "a", "a\b" and "a\b\c" are created in
        // turn, each listed in its parent. Callers can thus name a deep key directly.
        std::string path;
        for (const auto& part : split_key(key)) {
            const std::string parent = path;
            path = path.empty() ? part : path + "\\" + part;
            // operator[] creates the missing entry, which is all that is needed here; a key
            // without values must still be found by has_key().
            auto& k = keys_[{hive, view, py_lower(path)}];
            (void)k;
            if (!parent.empty()) {
                auto& subs = keys_[{hive, view, py_lower(parent)}].subs;
                // Several values set on one key, such as DisplayName and InstallLocation, must not
                // list it twice, or a walk over the sub-keys would visit it again.
                if (std::find(subs.begin(), subs.end(), part) == subs.end()) subs.push_back(part);
            }
        }
        // Without a name the call creates the keys and stores no value. Names are lower-cased here
        // and in value(), so lookups ignore case as the Windows registry does.
        if (!name.empty()) keys_[{hive, view, py_lower(key)}].values[py_lower(name)] = Value{text, data};
    }

    bool has_key(Hive hive, const std::string& key, View view) const override { return find(hive, key, view); }
    // A missing key and a missing value both give nullopt; has_key() tells them apart.
    std::optional<Value> value(Hive hive, const std::string& key, View view, const std::string& name) const override {
        const Key* k = find(hive, key, view);
        if (!k) return std::nullopt;
        auto it = k->values.find(py_lower(name));
        if (it == k->values.end()) return std::nullopt;
        return it->second;
    }
    // Made for counting up from 0 until nullopt, which marks the end of the list as well as a
    // missing key.
    std::optional<std::string> sub_key(Hive hive, const std::string& key, View view, int index) const override {
        const Key* k = find(hive, key, view);
        if (!k || index < 0 || static_cast<std::size_t>(index) >= k->subs.size()) return std::nullopt;
        return k->subs[static_cast<std::size_t>(index)];
    }

private:
    // Splits at each backslash and keeps empty parts; a key without a backslash gives one part.
    static std::vector<std::string> split_key(const std::string& key) {
        std::vector<std::string> parts;
        std::string cur;
        for (char c : key) {
            if (c == '\\') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        parts.push_back(cur);
        return parts;
    }
    const Key* find(Hive hive, const std::string& key, View view) const {
        auto it = keys_.find({hive, view, py_lower(key)});
        return it == keys_.end() ? nullptr : &it->second;
    }
    // Hive and view are part of the map key, so each pair has its own tree. A value set under
    // DEFAULT is not seen through BITS64 or BITS32, and a test must set it in the view the search
    // reads.
    std::map<std::tuple<Hive, View, std::string>, Key> keys_;
};

using H = Registry::Hive;
using V = Registry::View;

// Uses the Windows rules on any system, with both sources of data replaced. `reg` may be null, for
// a search with no registry at all.
Places windows_test_places(std::map<std::string, std::string> env, std::shared_ptr<FakeRegistry> reg) {
    return java_finder::windows_places(
        [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        },
        std::move(reg));
}

TEST_F(JavaFinderTest, WindowsRegistryPlaces) {
    auto reg = std::make_shared<FakeRegistry>();
    const auto java_exe = [&](const std::string& name) { return write_java(dir(name) / "bin" / "java.exe", JAVA21_ANSWER); };
    const fs::path zulu64 = java_exe("zulu64");
    const fs::path adopt32 = java_exe("adopt32");
    const fs::path deep4 = java_exe("deep4");
    const fs::path deep5 = java_exe("deep5");
    const fs::path javasoft1 = java_exe("javasoft1");
    const fs::path javasoft2 = java_exe("javasoft2");
    const fs::path both = java_exe("both");
    const fs::path program = java_exe("program");
    const fs::path script = java_exe("script");
    // Goes from home/bin/java.exe back to home, because the registry values name the installation
    // folder and the search adds the rest.
    const auto home = [&](const fs::path& java) { return java.parent_path().parent_path().string(); };

    // The 64-bit view comes first: a Zulu key there goes before an Adoptium key of the 32-bit view.
    reg->set(H::HKLM, V::BITS32, "SOFTWARE\\Eclipse Adoptium\\JDK\\21", "Path", "  " + home(adopt32) + "  ");
    reg->set(H::HKLM, V::BITS64, "SOFTWARE\\Azul Systems\\Zulu\\zulu-21", "InstallationPath", home(zulu64));
    // Depth 4 reaches four levels below the key, depth 1 one level.
    reg->set(H::HKLM, V::BITS64, "SOFTWARE\\Eclipse Foundation\\a\\b\\c\\d", "Path", home(deep4));
    reg->set(H::HKLM, V::BITS64, "SOFTWARE\\Eclipse Foundation\\a\\b\\c\\d\\e", "Path", home(deep5));
    // One level below the JDK key, so it is found; "21\x" in the next line is two levels below and
    // javasoft2 must stay out of the list.
    reg->set(H::HKLM, V::BITS64, "SOFTWARE\\JavaSoft\\JDK\\21", "JavaHome", home(javasoft1));
    reg->set(H::HKLM, V::BITS64, "SOFTWARE\\JavaSoft\\JDK\\21\\x", "JavaHome", home(javasoft2));
    // The same value in both views: one candidate.
    reg->set(H::HKCU, V::BITS64, "SOFTWARE\\Microsoft\\JDK\\21", "Path", home(both));
    reg->set(H::HKCU, V::BITS32, "SOFTWARE\\Microsoft\\JDK\\21", "Path", home(both));
    // Installed programs: the word Java passes, JavaScript does not, no InstallLocation is skipped.
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // The install location of this entry holds a real java.exe, so only the check of the display
    // name can keep it out.
    reg->set(H::HKCU, V::BITS64, uninstall + "\\{1}", "DisplayName", "JavaScript Tools");
    reg->set(H::HKCU, V::BITS64, uninstall + "\\{1}", "InstallLocation", home(script));
    reg->set(H::HKCU, V::BITS64, uninstall + "\\{2}", "DisplayName", "Oracle Java 21 (64-bit)");
    reg->set(H::HKCU, V::BITS64, uninstall + "\\{3}", "DisplayName", "Java 21 Runtime");
    reg->set(H::HKCU, V::BITS64, uninstall + "\\{3}", "InstallLocation", " " + home(program) + " ");

    // The environment is empty, so no PATH, JAVA_HOME or program folder adds a candidate and the
    // list shows the registry's order alone.
    const auto list = java_finder::candidates(std::nullopt, windows_test_places({}, reg));
    // The hive outranks the view: adopt32, from the 32-bit view of HKLM, stands before `both`,
    // found in the 64-bit view of HKCU. Installed programs come after the vendor keys. Spaces
    // around stored paths are gone, as adopt32 and program show.
    EXPECT_EQ(list, (std::vector<java_finder::Candidate>{
                        {"registry HKLM\\SOFTWARE\\Eclipse Foundation", deep4.string()},
                        {"registry HKLM\\SOFTWARE\\JavaSoft\\JDK", javasoft1.string()},
                        {"registry HKLM\\SOFTWARE\\Azul Systems\\Zulu", zulu64.string()},
                        {"registry HKLM\\SOFTWARE\\Eclipse Adoptium", adopt32.string()},
                        {"registry HKCU\\SOFTWARE\\Microsoft\\JDK", both.string()},
                        {"installed programs: Java 21 Runtime", program.string()},
                    }));
}

TEST_F(JavaFinderTest, WindowsStoredEnvironmentAndPath) {
    auto reg = std::make_shared<FakeRegistry>();
    const fs::path stored_home = write_java(dir("stored") / "bin" / "java.exe", JAVA21_ANSWER);
    const fs::path a = write_java(dir("a") / "java.exe", JAVA21_ANSWER);
    const fs::path b = write_java(dir("b") / "java.exe", JAVA21_ANSWER);
    const fs::path c = write_java(dir("c") / "java.exe", JAVA21_ANSWER);
    // Stored values are expanded from this program's environment.
    reg->set(H::HKCU, V::DEFAULT, "Environment", "java_home", "%BASE%/stored");
    reg->set(H::HKLM, V::DEFAULT, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
             dir("a").string() + ";" + dir("c").string());
    const auto list = java_finder::candidates(
        std::nullopt, windows_test_places({{"BASE", tmp_.path().string()},
                                           {"PATH", dir("a").string() + ";" + dir("b").string()}},
                                          reg));
    // Folder a is in both PATHs and stays under the first label, "PATH". Only c is new in the
    // stored system PATH, so it alone gets the other label, after the entries of the program's own
    // PATH.
    EXPECT_EQ(list, (std::vector<java_finder::Candidate>{{"JAVA_HOME", stored_home.string()},
                                                         {"PATH", a.string()},
                                                         {"PATH", b.string()},
                                                         {"current system PATH", c.string()}}));
}

TEST_F(JavaFinderTest, WindowsInstallFoldersAndLauncherRuntimes) {
    const fs::path pf = dir("Program Files");
    const fs::path jdk = write_java(pf / "Eclipse Adoptium" / "jdk-21.0.5" / "bin" / "java.exe", JAVA21_ANSWER);
    const fs::path local = dir("Local");
    const fs::path mc = write_java(dir("Roaming") / ".minecraft" / "runtime" / "java-runtime-delta" / "windows-x64" /
                                       "java-runtime-delta" / "bin" / "java.exe",
                                   JAVA21_ANSWER);
    // Both program folder variables name the same folder, as they can on 64-bit Windows, and the
    // JDK must still appear once. The registry is null, so the two results come from folders
    // alone.
    const auto list = java_finder::candidates(
        std::nullopt, windows_test_places({{"ProgramFiles", pf.string()},
                                           {"ProgramW6432", pf.string()},
                                           {"APPDATA", dir("Roaming").string()}},
                                          nullptr));
    EXPECT_EQ(list, (std::vector<java_finder::Candidate>{
                        {"folder " + (pf / "Eclipse Adoptium").string(), jdk.string()},
                        {"Minecraft Launcher's Java", mc.string()},
                    }));
}

}  // namespace
}  // namespace ostrel::testing
