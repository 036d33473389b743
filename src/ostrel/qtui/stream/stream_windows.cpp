/*
 * Maps a window kind to a newly built window, handing on the owner and the services; a kind it
 * does not know gives null, so the result needs a test before use.
 */
#include "ostrel/qtui/stream/stream_windows.hpp"

#include "ostrel/qtui/stream/ball_notes_window.hpp"
#include "ostrel/qtui/stream/countdown_window.hpp"
#include "ostrel/qtui/stream/save_me_window.hpp"

namespace ostrel::qtui::stream {

namespace {

class StreamWindows : public shell::StreamWindowFactory {
public:
    shell::StreamWindow* make(const std::string& kind, QWidget* owner, WindowServices& services) override {
        if (kind == shell::COUNTDOWN) return new CountdownWindow(services, owner);
        // The clock and the picture loader stay at their defaults.
        if (kind == shell::SAVEME) return new SaveMeWindow(services, owner);
        if (kind == shell::BALL_NOTES) return new BallNotesWindow(services, owner);
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<shell::StreamWindowFactory> stream_windows() { return std::make_shared<StreamWindows>(); }

}  // namespace ostrel::qtui::stream
