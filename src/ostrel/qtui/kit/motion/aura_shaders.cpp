/*
 * Holds the GLSL text of the backdrop's programs, whose uniforms take the values that
 * aura_uniforms works out for each frame. Both fragment programs place themselves by gl_FragCoord
 * alone, which counts pixels from the bottom left, so sizes and rectangles must be given in pixels
 * of the target being drawn, y up. The light computes its picture from the uniforms and writes it
 * opaque; the art samples an image, discards what lies outside its card and leaves an alpha for
 * blending.
 */
#include "ostrel/qtui/kit/motion/aura_shaders.hpp"

namespace ostrel::qtui::aura {

// Passes p through as clip coordinates and hands nothing on to the fragment stage, so a single
// triangle such as (-1,-1), (3,-1), (-1,3) is enough to cover the viewport.
const char* const VERT = R"(attribute highp vec2 p;
void main() {
    gl_Position = vec4(p.x, p.y, 0.0, 1.0);
}
)";

const char* const FRAG = R"(#ifdef GL_ES
precision highp float;
#endif
uniform vec2 R;
uniform float T;
uniform float I;
uniform float N;
uniform vec4 G;
uniform vec2 LP;
uniform vec3 A;
uniform vec3 B;
uniform vec3 C;
uniform vec3 K;
uniform vec2 P;
uniform vec2 S;
uniform float E;

float h(vec2 p) {
    return fract(sin(p.x * 127.1 + p.y * 311.7) * 43758.5453);
}

float n(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(h(i), h(i + vec2(1.0, 0.0)), f.x),
               mix(h(i + vec2(0.0, 1.0)), h(i + vec2(1.0, 1.0)), f.x), f.y);
}

float fb(vec2 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 5; i++) {
        v += a * n(p);
        p = p * 2.03 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return v;
}

vec3 field(vec2 q) {
    vec2 p = 1.4 * q;
    vec2 w = vec2(fb(p + 0.9 * LP), fb(p + vec2(5.2, 1.3) - 0.8 * LP.yx));
    float f = fb(p + 2.2 * w + 0.45 * LP);
    vec3 col = mix(A, B, smoothstep(0.2, 0.8, w.x));
    col = mix(col, C, smoothstep(0.45, 0.9, f));
    return col * smoothstep(0.25, 0.95, f) * 0.85;
}

float sdPoly(vec2 p) {
    vec2 v[7];
    v[0] = vec2(-0.30, -0.16);
    v[1] = vec2(0.30, -0.16);
    v[2] = vec2(0.36, 0.20);
    v[3] = vec2(0.17, 0.04);
    v[4] = vec2(0.0, 0.27);
    v[5] = vec2(-0.17, 0.04);
    v[6] = vec2(-0.36, 0.20);
    float d = dot(p - v[0], p - v[0]);
    float s = 1.0;
    for (int i = 0; i < 7; i++) {
        vec2 a = v[i];
        vec2 b = v[0];
        if (i < 6) b = v[i + 1];
        vec2 e = b - a;
        vec2 w = p - a;
        vec2 o = w - e * clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
        d = min(d, dot(o, o));
        bool c1 = p.y >= a.y;
        bool c2 = p.y < b.y;
        bool c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * sqrt(d);
}

vec3 crownCol(vec2 c, float t) {
    float a = atan(c.y, c.x);
    return mix(mix(A, B, 0.5 + 0.5 * sin(a + 0.25 * t)), C, 0.5 + 0.5 * sin(2.0 * a - 0.18 * t));
}

void main() {
    vec2 uv = gl_FragCoord.xy / R;
    vec2 q = (gl_FragCoord.xy - 0.5 * R) / R.y;
    float t = T;
    vec3 col = vec3(0.012, 0.012, 0.02);

    vec2 cc = (q - K.xy - vec2(0.0, S.x + 0.012 * sin(0.5 * t) * K.z)) / (K.z * (1.0 + 0.02 * sin(0.4 * t)));
    float cd = sdPoly(1.05 * cc);
    vec3 crc = crownCol(cc, t);

    float outside = smoothstep(-0.004 * E, 0.004 * E, cd);
    float m = max(cd, 0.0);
    vec3 burst = crc * (1.1 * exp(-7.0 * m) + 0.35 * exp(-2.2 * m)) * (0.85 + 0.3 * fb(3.0 * cc + 0.6 * LP));
    float rq = cd / (0.006 * E);
    vec3 rim = mix(crc, vec3(1.0), 0.6) * exp(-(rq * rq)) * 1.1;
    vec3 fill = vec3(0.012, 0.010, 0.02) * (1.0 - outside);
    col += (burst * outside + rim + fill) * S.y * N;

    col += field(q) * 0.18 * N;

    if (G.z > 0.0001 && N < 0.999) {
        vec2 ac = q - G.xy;
        vec2 dq = abs(ac) - G.zw;
        float ad = max(length(max(dq, 0.0)) + min(max(dq.x, dq.y), 0.0), 0.0);
        col += crownCol(ac / max(G.w, 0.02), t) * exp(-15.0 * ad) * 0.5 * (1.0 - N) * S.y;
    }

    float ml = 2.2 * length(uv - P);
    col += A * exp(-(ml * ml)) * 0.08;

    col = col * I;

    float r = length((uv - 0.5) * vec2(1.2, 1.0));
    float vg = 1.0 - smoothstep(0.25, 1.25, r);
    col = col * (0.55 + 0.45 * vg);

    col = 1.0 - exp(-1.25 * col);

    col += (h(gl_FragCoord.xy + 100.0 * fract(7.0 * t)) - 0.5) * 0.04;

    gl_FragColor = vec4(col, 1.0);
}
)";

// AR and CL are x, y, width and height in device pixels; a fragment outside CL, or half a pixel or
// more outside the rounded card, is discarded. AP.w is the corner radius, AP.z the opacity. The
// image is enlarged 1.12 times, so about 0.893 of it shows on each axis and PA picks which part:
// at PA.x = 1, u runs from 0.107 to 1. PA must stay within 0 to 1 or sampling leaves the image. v
// grows upward, so the texture needs its top row at v = 1. The colour is not premultiplied by the
// alpha.
const char* const ART_FRAG = R"(uniform vec4 AR;
uniform vec4 CL;
uniform vec4 AP;
uniform vec2 PA;
uniform float T;
uniform sampler2D TX;

float hh(float n) {
    return fract(sin(91.345 * n) * 47453.17);
}

void main() {
    vec2 p = gl_FragCoord.xy;
    if (p.x < CL.x || p.y < CL.y || p.x > CL.x + CL.z || p.y > CL.y + CL.w) discard;
    vec2 l = (p - AR.xy) / AR.zw;
    vec2 qd = abs(p - (AR.xy + 0.5 * AR.zw)) - (0.5 * AR.zw - AP.w);
    float d = length(max(qd, 0.0)) + min(max(qd.x, qd.y), 0.0) - AP.w;
    float m = clamp(0.5 - d, 0.0, 1.0);
    if (m <= 0.0) discard;
    float s = 1.12;
    vec2 uv = vec2(PA.x * (1.0 - 1.0 / s) + l.x / s, 1.0 - PA.y * (1.0 - 1.0 / s) - (1.0 - l.y) / s);
    vec3 c = texture2D(TX, uv).rgb;

    float g = dot(l - vec2(0.0, 1.0), normalize(vec2(1.0, -1.0))) / 1.414;
    c = mix(c, vec3(1.0), 0.13 * (1.0 - smoothstep(0.0, 0.4, g)));
    c = mix(c, vec3(0.043, 0.027, 0.125), 0.27 * smoothstep(0.4, 1.0, g));

    for (int i = 0; i < 14; i++) {
        float fi = float(i);
        vec2 sp = vec2(hh(fi + 1.0), 1.0 - 0.42 * hh(fi + 7.3));
        float tw = max(0.0, sin(T * (1.2 + 1.6 * hh(fi + 3.1)) + 6.28 * hh(fi + 5.7)));
        float al = tw * tw * tw;
        vec2 dp = (l - sp) * AR.zw;
        float r = (0.6 + 1.6 * hh(fi + 9.9)) * (0.6 + 0.6 * al);
        float sx = dp.x / (2.2 * r);
        float sy = dp.y / 0.55;
        float tx = dp.y / (2.2 * r);
        float ty = dp.x / 0.55;
        float star = exp(-dot(dp, dp) / (r * r)) + 0.6 * exp(-(sx * sx) - (sy * sy)) + 0.6 * exp(-(tx * tx) - (ty * ty));
        c += vec3(star * al * 0.85);
    }

    float ph = mod(T, 9.0) / 1.6;
    if (ph < 1.0) {
        float x0 = -0.4 + 1.8 * ph;
        float u = l.x + (1.0 - l.y) * (AR.w / AR.z) * 0.5 - x0;
        c += vec3(0.18 * sin(3.14159 * ph) * exp(-(u * u) / 0.012));
    }

    float edge = clamp(1.2 - abs(d + 0.6), 0.0, 1.0);
    c = mix(c, vec3(1.0), 0.27 * edge);

    gl_FragColor = vec4(c, m * AP.z);
}
)";

}  // namespace ostrel::qtui::aura
