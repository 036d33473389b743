#pragma once

// The gift queues on disk, beside the gift processor that owns the queues. Two files in the state
// folder, which only this module writes and reads:
//
//   pending_jobs.json     the image: both queues in full, {"give": [...], "boss": [...]}, one line
//   pending_jobs.journal  one line per job added, per delivery step and per removal since the image
//                         was written; added jobs follow a line naming the image's hash
//
// A restore applies the journal to the image. Every write goes through here, and so does every read.
//
// What survives which kill:
// - a killed process, at any instant: every job that a save, save_step, save_removed or save_added
//   call returned from. The image is replaced by a rename of its ".tmp"; a journal line is appended
//   before the call returns, and a torn last line is left out at the restore.
// - a kill between the image's rename and the emptying of its journal: the journal's lines only
//   repeat what the image holds (steps never go back). Its added jobs that the image does not hold
//   and no line removes may have been delivered: they are not restored, and the journal's bytes are
//   kept as a numbered copy (pending_jobs.kept.journal) with one ERROR saying how many.
// - a kill at any point of a restore: the journal is emptied only after the restored queues are
//   in a new image. A journal left without its image (the damaged image moved aside, the new one not
//   written yet) brings back the jobs it added that no later line removed, and its bytes are kept.
// - an image older than its journal (a copy put back by hand or by a sync tool): the journal's
//   added jobs that the image lacks come back, and the journal's bytes are kept.
// - a power cut: about the last second of writes may be lost, since the files reach the disk in the
//   background ("queue-sync"). A failed flush to the disk is one ERROR naming the file, and the
//   image is written again (a second fsync would not write back the pages the first one dropped).
// - an image that cannot be read (empty or cut by a power cut): it is moved aside as a numbered
//   copy; the jobs its journal added come back and the journal's bytes are kept as a copy too.
//
// The files are the program's own: neither is opened through a symbolic link (a link there is
// refused, so no file elsewhere is emptied or written), and both are read whatever their size: the
// queue was in memory when they were written and nothing bounds it.
//
// Threads: the controller loop only; the flush to the disk runs on the "queue-sync" thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/gifts/gifts.hpp"

namespace ostrel {

namespace detail {
// Points in the queue files' writes where a test may end the process (nothing in the program sets
// the hook). While one is set, a journal line is written in two halves.
enum class QueueWriteStage { journal_half_line, journal_line, image_before_rename, image_renamed };
inline void (*queue_write_hook)(QueueWriteStage) = nullptr;
}  // namespace detail

class QueueFiles {
public:
    // The queues written are `give` and `boss`, read at each write (the processor's own).
    QueueFiles(const std::filesystem::path& state_dir, Clock& clock, const std::deque<Job>& give,
               const std::deque<Job>& boss);
    // Makes the last writes durable (the background flush is over by then).
    ~QueueFiles();
    QueueFiles(const QueueFiles&) = delete;
    QueueFiles& operator=(const QueueFiles&) = delete;

    const std::filesystem::path queue_file;    // pending_jobs.json
    const std::filesystem::path journal_file;  // pending_jobs.journal

    // Reads the files into `give` and `boss` (the queues given at construction) and returns the
    // next job id. Logs what was left out, copied or restored. Throws the system's error when an
    // unreadable image cannot be moved aside.
    std::int64_t restore(std::deque<Job>& give, std::deque<Job>& boss);

    // The writes, as GiftProcessor's members of the same names describe them.
    void save();
    void save_step(const Job& job);
    void save_removed(const Job& job);
    void save_added(const std::vector<Job>& jobs);
    void flush();
    void force_flush();
    // A write failed, or a flush to the disk did: the next flush writes the image.
    bool save_pending() const;
    std::uint64_t bytes_saved() const;

private:
    struct State;
    std::unique_ptr<State> s_;
    const std::deque<Job>& give_;
    const std::deque<Job>& boss_;

    void write_image();
    void journal_or_image(const std::string& line);
    bool journal_fits(std::size_t more, bool adds) const;
    void append_journal(const std::string& line);
    void empty_journal();
};

}  // namespace ostrel
