#pragma once

// Stand-in game library page until the library lands: a Page titled "Library".

#include "ostrel/qtui/pages/standin_pages.hpp"

namespace ostrel::qtui::library {

class LibraryPage : public pages::StandInPage {
public:
    explicit LibraryPage(WindowServices& w) : StandInPage(w, "Library") {}
};

}  // namespace ostrel::qtui::library
