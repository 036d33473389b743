#pragma once

// What the window's backdrop roots offer, so that the clock, the curtain, the game stage and the
// main window can recognise the root they stand on (the central widget of their main window)
// with a dynamic_cast instead of asking for an operation by name.

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <optional>
#include <string>

namespace ostrel::qtui {

// A crown placement: the centre relative to the window's centre in window heights (x to the
// right, y upwards) and the crown's scale.
struct CrownPlacement {
    double x = 0.0;
    double y = 0.0;
    double size = 1.0;
    bool operator==(const CrownPlacement&) const = default;
};

// The state of the OpenGL root's art program: not known before the first initializeGL (the game
// stage counts that as available), built, or failed to build.
enum class ArtProgram { Undecided, Available, None };

// The OpenGL root (the Viruz Eder): only it offers these.
class CrownRoot {
public:
    virtual ~CrownRoot() = default;
    // Eases the light to a game mode's colours; none, "" or an unknown id: the house colours.
    virtual void set_light(const std::optional<std::string>& mode) = 0;
    // The visible game stage's art (12 % larger than its screen), its screen and the page's
    // visible area, both in the root's pixels. The same image object is never uploaded twice.
    virtual void set_art(const QImage& img, const QRectF& rect, const QRectF& clip) = 0;
    virtual void hide_art() = 0;
    // How far the page is scrolled down, in pixels: the crown rises and fades.
    virtual void set_scroll(int px) = 0;
    virtual void place_crown(const CrownPlacement& k, bool glide = true) = 0;
    virtual void play_intro(double seconds = 2.0) = 0;
    // The intro's light level, 0 black to 1 full light; the intro window sets its own.
    virtual double intro() const = 0;
    virtual void set_intro(double level) = 0;
    // The local game server runs (written from the main window's "art-busy" thread).
    virtual void set_busy(bool busy) = 0;
    virtual bool busy() const = 0;
    // The light has failed for good: a plain background from now on.
    virtual bool failed() const = 0;
    virtual ArtProgram art_program() const = 0;
};

// Whether the game stage may hand its art to the root: the light works and the art program did
// not fail (not yet decided counts as available).
inline bool takes_art(const CrownRoot& root) {
    return !root.failed() && root.art_program() != ArtProgram::None;
}

// The painted root (the night sky): lends its cached picture to the page entrance curtain.
class SkyRoot {
public:
    virtual ~SkyRoot() = default;
    // The night picture covering the whole root at its logical size, carrying the root's device
    // pixel ratio; a null pixmap when the night theme is not on.
    virtual QPixmap sky() = 0;
    // The device pixel ratio the root paints at.
    virtual double dpr() const = 0;
};

}  // namespace ostrel::qtui
