// install_map of a 300 MB archive of 20,000 members taken from the Downloads folder: under 30 s on
// a 2-core machine, with the process's resident memory growing by less than 32 MB (the archive is
// checked and unpacked in pieces, never held whole).

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/paths.hpp"

namespace {

using ostrel::bench::put;
using ostrel::bench::resident_bytes;

namespace fs = std::filesystem;

// Writes one regular file into the archive. The size has to be set before the header is written,
// and the header has to precede the data. The entry is freed here, while the archive stays with
// the caller.
void add(archive* a, const std::string& name, const std::string& data) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
}

void BM_InstallMapFromDownloads(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a pointer to a literal.
    const fs::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    ::setenv("USERPROFILE", root.c_str(), 1);
    const fs::path zip = root / "Downloads" / "100-levels-2.zip";
    fs::create_directories(zip.parent_path());
    std::string levels;
    // Level 1 gets the box at x=11 and level 100 the one at x=1100. With a step of 11 and dx=9,
    // neighbouring boxes do not overlap.
    for (int level = 1; level <= 100; ++level)
        levels += "execute as @a[x=" + std::to_string(level * 11) +
                  ",y=64,z=0,dx=9,dy=5,dz=9] run scoreboard players set @s level " + std::to_string(level) +
                  "\n";
    // One start for each of the 100 levels, with a comma before every entry but the first. The
    // list is closed when the file is written.
    std::string starts = R"({"starts": [)";
    for (int i = 1; i <= 100; ++i)
        starts += (i > 1 ? ", " : "") + std::string(R"({"x": 1, "y": 64, "z": 0, "yaw": 90})");
    put(ostrel::parkour::MAPS_DIR() / "l100_2.json", starts + "]}");
    {
        archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        // Stored members keep their full length, so 20,000 regions of 15,000 bytes make about
        // 300,000,000 bytes. The archive_MB counter divides by 1 << 20 and therefore shows roughly
        // 286.
        archive_write_set_options(a, "zip:compression=store");
        archive_write_open_filename(a, zip.c_str());
        const std::string top = "100 Levels 2/";
        add(a, top + "level.dat", "level");
        add(a, ostrel::parkour::_fn_path(top, "game:setlevel"), levels);
        add(a, ostrel::parkour::_fn_path(top, "common:ingame/checkpoint/checkpoint/set"), "cp\n");
        std::string region(15'000, '\0');
        for (std::size_t i = 0; i < region.size(); ++i)
            region[i] = static_cast<char>((i * 2654435761u) >> 13);
        // i / 100 spreads the members over 200 folders of 100 files each: member 12,345 becomes
        // region/r123/12345.mca. All of them share the same 15,000 bytes.
        for (int i = 0; i < 20'000; ++i)
            add(a, top + "region/r" + std::to_string(i / 100) + "/" + std::to_string(i) + ".mca", region);
        // Closing writes the zip's central directory, so it must happen before install_map reads
        // the file.
        archive_write_close(a);
        archive_write_free(a);
    }
    std::int64_t growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root / "parkour_server");
        // Read after the archive has been built, so memory taken by the preparation is not counted
        // as growth of the install.
        const std::int64_t before = resident_bytes();
        state.ResumeTiming();
        const std::string text = ostrel::parkour::install_map(root / "parkour_server", {}, {}, "l100_2");
        // The returned text is the only sign of success checked here. Any other outcome throws, so
        // an install that was turned down early cannot pass for a fast one.
        if (text.find("installed (unchanged)") == std::string::npos) throw std::runtime_error(text);
        growth = std::max(growth, resident_bytes() - before);
    }
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(zip)) / (1 << 20);
    state.counters["rss_growth_MB"] = static_cast<double>(growth) / (1 << 20);
    fs::remove_all(root);
}
BENCHMARK(BM_InstallMapFromDownloads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
