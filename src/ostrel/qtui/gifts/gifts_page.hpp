#pragma once

// Stand-in gift page until the gift editor lands: a Page titled "Gifts".

#include "ostrel/qtui/pages/standin_pages.hpp"

namespace ostrel::qtui::gifts {

class GiftsPage : public pages::StandInPage {
public:
    explicit GiftsPage(WindowServices& w) : StandInPage(w, "Gifts") {}
    // Ends the page's own work before the window closes.
    void shutdown() {}
};

}  // namespace ostrel::qtui::gifts
