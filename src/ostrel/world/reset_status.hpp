#pragma once

// What the windows show of a New World: the progress text the "new-world" thread writes while the
// GUI thread reads it, and the question's texts. No Qt, no Tk.
//
//   world::ResetStatus status;               // shared by copies
//   std::thread([status] { status.set("stopping the server..."); }).detach();
//   label = status.get();

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ostrel::world {

// The New World progress text: replaced whole by the "new-world" thread, read by the pages on the
// GUI thread. Reads as a std::string. Copies share the one text (the thread keeps its copy alive).
class ResetStatus {
public:
    ResetStatus() : cell_(std::make_shared<Cell>()) {}
    std::string get() const {
        std::lock_guard lock(cell_->mu);
        return cell_->text;
    }
    void set(std::string text) const {
        std::lock_guard lock(cell_->mu);
        cell_->text = std::move(text);
    }
    operator std::string() const { return get(); }
    ResetStatus& operator=(std::string text) {
        set(std::move(text));
        return *this;
    }
    bool operator==(const std::string& text) const { return get() == text; }

private:
    struct Cell {
        mutable std::mutex mu;
        std::string text;
    };
    std::shared_ptr<Cell> cell_;
};

// The question's paragraphs for the server's level name.
std::string new_world_paragraphs(const std::string& level);
// The sentence about the paid gift jobs still waiting (for a count that is not 0).
std::string new_world_pending(int pending);
// The whole question: the paragraphs, and after a blank line the waiting jobs when there are any.
std::string new_world_question(const std::string& level, int pending);

}  // namespace ostrel::world
