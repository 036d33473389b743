// A world change's cost against the plain copy a streamer would make by hand: in each pair, one run
// of `cp -a` + `sync` of the backup and one restore of it (the copy beside the world, synced, the
// swap, the replaced world moved to the backups folder), then one New World's moves (the world
// moved out). Worlds of 200 files of 1 MB and of 20,000 files of 1 KB. The backup lies on the server
// folder's file system, or, with VELMORA_BENCH_OTHER_FS naming a folder on another one, there (the
// restore's copy crosses file systems). The second layout puts the server folder on /dev/shm (when it
// is a tmpfs) and the program's folder with its backups on the disk: the restore's copy, the replaced
// world's and New World's moves to the backups all cross, and so do the cp -a it is measured against
// (the backup in, and the world in place out to the backups' disk: a restore pays both, New World the
// second). Counters: seconds of each, and change / copy.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/vfs.h>
#include <linux/magic.h>

#include "ostrel/util/paths.hpp"
#include "ostrel/world/world_change.hpp"

namespace {

namespace fs = std::filesystem;
using WcSteady = std::chrono::steady_clock;

double wc_seconds_since(WcSteady::time_point t) { return std::chrono::duration<double>(WcSteady::now() - t).count(); }

fs::path wc_fresh_folder(const fs::path& parent, const std::string& what) {
    std::mt19937_64 rng(std::random_device{}());
    const fs::path dir = parent / ("velmora-change-bench-" + what + "-" + std::to_string(rng()));
    fs::create_directories(dir);
    return dir;
}

// A world of `files` files of `bytes` each, most in the overworld's region folder.
void wc_make_world(const fs::path& at, int files, std::size_t bytes) {
    const std::string data(bytes, 'w');
    for (const char* n : {"world", "world_nether", "world_the_end"}) {
        fs::create_directories(at / n / "region");
        std::ofstream(at / n / "level.dat") << n;
    }
    for (int i = 0; i < files; ++i) {
        const char* n = i % 10 == 0 ? "world_nether" : i % 10 == 1 ? "world_the_end" : "world";
        std::ofstream(at / n / "region" / ("r." + std::to_string(i) + ".0.mca"), std::ios::binary) << data;
    }
}

int wc_shell(const std::string& command) { return std::system(command.c_str()); }

std::string wc_quoted(const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// cp -a + sync of `from` to `to`, its seconds added to `seconds`; the copy then goes.
bool wc_timed_copy(const fs::path& from, const fs::path& to, double& seconds) {
    const auto t = WcSteady::now();
    if (wc_shell("cp -a " + wc_quoted(from) + " " + wc_quoted(to) + " && sync") != 0) return false;
    seconds += wc_seconds_since(t);
    fs::remove_all(to);
    wc_shell("sync");
    return true;
}

bool wc_is_tmpfs(const fs::path& p) {
    struct statfs st {};
    return ::statfs(p.c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC;
}

void BM_RestoreAndNewWorldAgainstCopyAndSync(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const bool server_on_shm = state.range(2) != 0;
    if (server_on_shm && (!wc_is_tmpfs("/dev/shm") || wc_is_tmpfs(fs::temp_directory_path()))) {
        state.SkipWithError("/dev/shm is no tmpfs beside a disk");
        for (auto _ : state) {
        }
        return;
    }
    const fs::path root = wc_fresh_folder(fs::temp_directory_path(), "root");
    const char* other = server_on_shm ? nullptr : std::getenv("VELMORA_BENCH_OTHER_FS");
    const fs::path backup_parent = other && *other ? wc_fresh_folder(other, "backup") : root / "backup_parent";
    ostrel::set_root_for_tests(root);
    const fs::path shm = server_on_shm ? wc_fresh_folder("/dev/shm", "server") : fs::path();
    const fs::path dir = server_on_shm ? shm / "server" : root / "server";
    fs::create_directories(dir);
    const fs::path backup = backup_parent / "world_2026-01-02_03-04-05";
    wc_make_world(backup, files, bytes);
    wc_make_world(dir, files, bytes);
    std::ofstream(dir / "server.properties") << "level-name=world\n";
    wc_shell("sync");
    double copy_s = 0, copy_out_s = 0, restore_s = 0, new_world_s = 0;
    int round = 0;
    for (auto _ : state) {
        // The hand copy lands where the restore's does: on the server folder's file system. Across
        // file systems the replaced world's move to the backups is a copy too: the hand copy keeps
        // it as the restore does, and it is all New World moves.
        if (!wc_timed_copy(backup, dir.parent_path() / ("copy" + std::to_string(round)), copy_s) ||
            (server_on_shm && !wc_timed_copy(dir, root / ("out" + std::to_string(round)), copy_out_s))) {
            state.SkipWithError("cp -a failed");
            break;
        }

        auto t = WcSteady::now();
        {
            ostrel::world::WorldChange change(dir, "world", "restore_" + std::to_string(round), backup.string());
            for (const char* n : {"world", "world_nether", "world_the_end"}) change.stage(n, backup / n, false);
            change.swap();
            change.commit();
            change.finish();
        }
        restore_s += wc_seconds_since(t);
        wc_shell("sync");

        // New World: the world in place moves out; the server makes the new one.
        t = WcSteady::now();
        {
            ostrel::world::WorldChange change(dir, "world", "new_" + std::to_string(round), "a new world");
            change.swap();
            change.commit();
            change.finish();
        }
        new_world_s += wc_seconds_since(t);
        fs::remove_all(root / "backups");
        wc_make_world(dir, files, bytes);
        wc_shell("sync");
        ++round;
    }
    if (round > 0) {
        state.counters["copy_and_sync_s"] = copy_s / round;
        state.counters["restore_s"] = restore_s / round;
        state.counters["new_world_s"] = new_world_s / round;
        // One file system: the moves out are renames, and the copy in is what a restore costs.
        const double restore_copy = copy_s + copy_out_s;
        const double new_world_copy = server_on_shm ? copy_out_s : copy_s;
        if (server_on_shm) state.counters["copy_out_and_sync_s"] = copy_out_s / round;
        state.counters["restore_per_copy"] = restore_copy > 0 ? restore_s / restore_copy : 0;
        state.counters["new_world_per_copy"] = new_world_copy > 0 ? new_world_s / new_world_copy : 0;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (other && *other) fs::remove_all(backup_parent, ec);
    if (server_on_shm) fs::remove_all(shm, ec);
}
BENCHMARK(BM_RestoreAndNewWorldAgainstCopyAndSync)
    ->ArgNames({"files", "bytes", "server_on_shm"})
    ->Args({200, 1 << 20, 0})
    ->Args({20000, 1 << 10, 0})
    ->Args({200, 1 << 20, 1})
    ->Args({20000, 1 << 10, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
