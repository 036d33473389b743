#pragma once

// The head of a page: the small line over the title, the title and the subtitle. The widget kit's
// page implements it; the page entrance reads it. Each label may be missing (null) or hidden.

class QLabel;

namespace ostrel::qtui {

class PageHead {
public:
    virtual ~PageHead() = default;
    virtual QLabel* kicker() const = 0;
    virtual QLabel* h1() const = 0;
    virtual QLabel* sub() const = 0;
};

}  // namespace ostrel::qtui
