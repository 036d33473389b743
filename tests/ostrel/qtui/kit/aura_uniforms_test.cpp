/*
 * Checks how an AuraState, a widget size and a pixel ratio are turned into the numbers that the
 * light and art shaders receive. aura_uniforms takes its buffer sizes from the widget, reads the
 * light from the state and adds the art block only when the state holds art and the caller says it
 * is on. The expected values mix three measures: device pixels, buffer pixels, and lengths divided
 * by the widget's height. Most y values count upwards from the bottom or the centre, unlike Qt's.
 */
#include "ostrel/qtui/kit/motion/aura_uniforms.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/aura_shaders.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui::aura {
namespace {

class AuraUniformsTest : public testing::KitTest {};

TEST_F(AuraUniformsTest, RenderSizes) {
    struct Case {
        int width, height;
        double dpr;
        RenderSizes expected;
    };
    // W and H are the size in device pixels, w and h that of the light's buffer at 0.65 of it:
    // 1001 * 1.25 = 1251.25 becomes 1251, and 1251 * 0.65 = 813.15 becomes 813. An empty widget
    // still gets 1 by 1, so no buffer has a side of 0.
    const Case cases[] = {{1001, 601, 1.25, {1251, 751, 813, 488}},
                          {1920, 1080, 1.0, {1920, 1080, 1248, 702}},
                          {0, 0, 1.0, {1, 1, 1, 1}}};
    for (const auto& c : cases) {
        RenderSizes r = render_sizes(c.width, c.height, c.dpr);
        EXPECT_EQ(r.W, c.expected.W);
        EXPECT_EQ(r.H, c.expected.H);
        EXPECT_EQ(r.w, c.expected.w);
        EXPECT_EQ(r.h, c.expected.h);
    }
    // On a software renderer the light's buffer is smaller; the widget's size stays.
    AuraState s(backdrop::CROWN_HOME, 1000.0, true, true);
    s.soft = true;
    const Uniforms u = aura_uniforms(s, QSize(1920, 1080), 1.0, false);
    EXPECT_EQ(u.sizes.W, 1920);
    // The software scale is 0.2: 1920 * 0.2 = 384 and 1080 * 0.2 = 216. E in the check below is
    // therefore 0.65 / 0.2 = 3.25.
    EXPECT_EQ(u.sizes.w, 384);
    EXPECT_EQ(u.sizes.h, 216);
    EXPECT_EQ(u.light.R[0], 384.0);
    // The crown's edge and rim widen with the smaller buffer (the same width on screen as drawn
    // at RENDER_SCALE); a full-size frame keeps them as they are.
    EXPECT_DOUBLE_EQ(u.light.E, backdrop::RENDER_SCALE / backdrop::SOFT_RENDER_SCALE);
    s.soft = false;
    EXPECT_EQ(aura_uniforms(s, QSize(1920, 1080), 1.0, false).light.E, 1.0);
}

// The art pass draws only where its shader keeps fragments: the art within the visible area.
TEST_F(AuraUniformsTest, ArtScissorBox) {
    struct Case {
        std::array<double, 4> AR, CL;
        ScissorBox box;
    };
    // The box is the overlap of AR and CL, rounded outwards and widened by 1 px on each side, so
    // that no edge pixel is lost. In the first case x runs from 600 - 1 = 599 to 921 + 1 = 922,
    // which makes 323 wide. Without an overlap the box is all zeros, with no margin added.
    const Case cases[] = {
        {{600.5, 100.25, 320, 180}, {0, 0, 1000, 600}, {599, 99, 323, 183}},  // wholly visible
        {{600, 500, 320, 180}, {0, 0, 1000, 600}, {599, 499, 322, 102}},      // cut by the page's edge
        {{600, 100, 320, 180}, {700, 0, 100, 600}, {699, 99, 102, 182}},      // a narrow visible area
        {{600, 700, 320, 180}, {0, 0, 1000, 600}, {0, 0, 0, 0}},              // scrolled away
    };
    for (const Case& c : cases) {
        ArtUniforms a;
        a.AR = c.AR;
        a.CL = c.CL;
        const ScissorBox b = art_scissor(a);
        EXPECT_EQ(b, c.box) << b.x << " " << b.y << " " << b.w << " " << b.h;
        EXPECT_EQ(b.empty(), c.box.w == 0);
    }
}

TEST_F(AuraUniformsTest, StillPictureWithoutMotion) {
    AuraState s(backdrop::CROWN_HOME, 1000.0, /*motion=*/false, false);
    s.now = 1234.0;  // ignored without motion
    for (bool art_on : {true, false}) {
        Uniforms u = aura_uniforms(s, QSize(1000, 600), 1.0, art_on);
        // Time stands at 40 s, so each still picture looks the same. The light goes round once in
        // 60 s, and 40 s are 240 degrees: cosine -0.5, sine -0.866.
        EXPECT_EQ(u.light.T, 40.0);
        EXPECT_NEAR(u.light.LP[0], -0.5, 1e-12);
        EXPECT_NEAR(u.light.LP[1], -std::sqrt(3.0) / 2, 1e-12);
        // Without motion no tick eases crown_n, so N follows the flag directly, even while the
        // state holds no art.
        EXPECT_EQ(u.light.N, art_on ? 0.0 : 1.0);
        EXPECT_EQ(u.light.G, (std::array<double, 4>{0, 0, 0, 0}));
        EXPECT_FALSE(u.art.has_value());
    }
    s.set_art(QImage(4, 4, QImage::Format_RGB32), QRectF(600, 100, 320, 180), QRectF(0, 0, 1000, 600),
              1000.0);
    Uniforms u = aura_uniforms(s, QSize(1000, 600), 1.0, true);
    ASSERT_TRUE(u.art.has_value());
    // The art has its own fixed time, 3 s, which settles its float and tilt values below.
    EXPECT_EQ(u.art->T, 3.0);
    EXPECT_NEAR(u.art->fl, 1.3017, 1e-4);
    EXPECT_NEAR(u.art->kx, 0.0545, 1e-4);
    EXPECT_NEAR(u.art->ky, 0.3218, 1e-4);
    // G holds the art's centre, measured from the widget's centre, and its half size, all divided
    // by the height. The centre (760, 190) lies 260 px right of and 110 px above (500, 300); the
    // halves are 160 and 90 px, and 90 / 600 = 0.15.
    EXPECT_NEAR(u.light.G[0], 260.0 / 600, 1e-12);
    EXPECT_NEAR(u.light.G[1], 110.0 / 600, 1e-12);
    EXPECT_NEAR(u.light.G[2], 160.0 / 600, 1e-12);
    EXPECT_NEAR(u.light.G[3], 0.15, 1e-12);
    // A widget of height 0: no rim.
    EXPECT_EQ(aura_uniforms(s, QSize(1000, 0), 1.0, true).light.G, (std::array<double, 4>{0, 0, 0, 0}));
}

TEST_F(AuraUniformsTest, LightFollowsTheStateWithMotion) {
    AuraState s(backdrop::CROWN_INTRO, 1000.0, true, false);
    s.now = 1015.0;
    s.intro = 0.25;
    s.crown_n = 0.6;
    s.mouse = {0.2, 0.9};
    s.set_scroll(75, 600);
    Uniforms u = aura_uniforms(s, QSize(800, 500), 1.0, false);
    // With motion T is the time since the state was made: 1015 - 1000. N now comes from crown_n
    // and not from the flag.
    EXPECT_EQ(u.light.T, 15.0);
    EXPECT_NEAR(u.light.LP[0], 0.0, 1e-12);  // a quarter of the minute
    EXPECT_NEAR(u.light.LP[1], 1.0, 1e-12);
    EXPECT_EQ(u.light.I, 0.25);
    EXPECT_EQ(u.light.N, 0.6);
    EXPECT_EQ(u.light.R, (std::array<double, 2>{520, 325}));
    EXPECT_EQ(u.light.K, (std::array<double, 3>{0.0, 0.03, 1.55}));
    EXPECT_EQ(u.light.P, (std::array<double, 2>{0.2, 0.9}));
    EXPECT_EQ(u.light.S[0], 75.0 / 600);
    EXPECT_EQ(u.light.ABC[0], backdrop::rgb("#7B5CFF"));
}

TEST_F(AuraUniformsTest, ArtInDevicePixelsFromTheBottomEdge) {
    AuraState s(backdrop::CROWN_HOME, 1000.0, false, false);
    s.set_art(QImage(4, 4, QImage::Format_RGB32), QRectF(600, 100, 320, 180), QRectF(0, 50, 1000, 550),
              1000.0);
    Uniforms u = aura_uniforms(s, QSize(1000, 600), 2.0, true);
    ASSERT_TRUE(u.art.has_value());
    const double fl = u.art->fl;
    EXPECT_NEAR(u.art->AR[0], 1200.0, 1e-9);
    // Qt's y runs down and the shader's runs up, so the art's lower edge is taken from the full
    // height of 1200. fl is a downward shift in widget pixels and has to be added before scaling
    // by 2: with fl near 1.30 the result is about 637.4.
    EXPECT_NEAR(u.art->AR[1], 1200.0 - (100.0 + fl + 180.0) * 2.0, 1e-9);
    EXPECT_NEAR(u.art->AR[2], 640.0, 1e-9);
    EXPECT_NEAR(u.art->AR[3], 360.0, 1e-9);
    // The visible area ends at y = 50 + 550 = 600, the widget's bottom edge, so it starts at 0
    // here and is 550 * 2 = 1100 high. It does not move with fl.
    EXPECT_EQ(u.art->CL, (std::array<double, 4>{0.0, 0.0, 2000.0, 1100.0}));
    EXPECT_EQ(u.art->AP, (std::array<double, 4>{0.0, 0.0, 1.0, 28.0}));
}

TEST_F(AuraUniformsTest, ShaderSourcesKeepTheirForm) {
    // GLSL wants a version line ahead of everything else but comments and blanks, so a line inside
    // these texts would stop anything from being put before them.
    for (const char* src : {VERT, FRAG, ART_FRAG})
        EXPECT_EQ(std::string(src).find("#version"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a test for the first
    // lines. GLSL ES has no default float precision in fragment shaders, which is why the block is
    // needed there.
    EXPECT_EQ(std::string(FRAG).rfind("#ifdef GL_ES\nprecision highp float;\n#endif", 0), 0u);
    EXPECT_EQ(std::string(ART_FRAG).find("precision"), std::string::npos);
    EXPECT_NE(std::string(VERT).find("attribute highp vec2 p;"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::qtui::aura
