#pragma once

// The rows every owner of a file that keeps a damaged one aside (CopyBeforeWrite) shares: damaged
// twice, both copies kept; and no copy can be made, so the file stays where it is and every save
// fails with the reason until a copy can be made.
//
//   check_damaged_file_is_kept({file, damaged, why, "a fresh run", reset_folder, make, save, &log});

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "log_lines.hpp"
#include "ostrel/util/files.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

struct KeptFile {
    std::filesystem::path file;     // the owner's file
    std::string damaged;            // bytes that hold nothing the owner can read
    std::string why;                // the reason the ERROR gives for them
    std::string instead;            // what the owner starts with ("a fresh run")
    std::function<void()> reset;    // an empty folder and no owner
    std::function<void()> make;     // makes the owner, which loads the file
    std::function<void()> save;     // writes the file; throws what the owner's save throws
    LogLines* log = nullptr;        // the owner's logger, with levels
    std::function<void()> refused;  // optional: more checks after the refused save
};

inline void check_damaged_file_is_kept(const KeptFile& k) {
    namespace fs = std::filesystem;
    auto copy = [&](int n) { return numbered_copy_name(k.file, "corrupt", n); };
    auto error = [&](int n) {
        return "ERROR Could not read " + k.file.string() + " (" + k.why + "); saved a copy as " +
               copy(n).string() + " and starting " + k.instead;
    };
    {
        SCOPED_TRACE("damaged twice: both copies kept");
        k.reset();
        k.log->clear();
        write_file(k.file, k.damaged);
        k.make();
        k.save();
        write_file(k.file, k.damaged + "2");
        k.make();
        EXPECT_EQ(file_contents(copy(1)), k.damaged);
        EXPECT_EQ(file_contents(copy(2)), k.damaged + "2");
        EXPECT_EQ(k.log->lines(), (std::vector<std::string>{error(1), error(2)}));
    }
    SCOPED_TRACE("the copy cannot be made: the damaged bytes are still on disk, never written over");
    k.reset();
    k.log->clear();
    // A folder where the first copy goes, and one at the last name: no number is left.
    fs::create_directories(copy(1));
    fs::create_directories(copy(MAX_NUMBERED_COPIES));
    write_file(k.file, k.damaged);
    k.make();
    const std::string taken = "the numbered copies have reached " +
                              copy(MAX_NUMBERED_COPIES).filename().string() +
                              ", the last name a copy may take";
    EXPECT_EQ(k.log->take(), std::vector<std::string>{"ERROR Could not read " + k.file.string() + " (" +
                                                      k.why + "); it could not be moved aside (" + taken +
                                                      "), so it stays where it is and the run is not saved "
                                                      "until it can be; starting " +
                                                      k.instead});
    try {
        k.save();
        ADD_FAILURE() << "the save went through";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "no copy of " + k.file.string() + " could be made (" + taken +
                                             "), so it is not written over");
    }
    if (k.refused) k.refused();
    EXPECT_EQ(file_contents(k.file), k.damaged);
    fs::remove(copy(MAX_NUMBERED_COPIES));
    k.save();
    EXPECT_EQ(file_contents(copy(2)), k.damaged);
    EXPECT_NE(file_contents(k.file), k.damaged);
    EXPECT_EQ(k.log->lines(), std::vector<std::string>{"WARNING Saved a copy of " + k.file.string() + " as " +
                                                       copy(2).string() + " before writing it anew"});
}

}  // namespace ostrel::testing
