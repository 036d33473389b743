/*
 * Holds the complete HTML of the two overlay pages and the style text they share. In each page the
 * script polls /state.json every 200 ms, passes the answer and the browser's time to a function
 * that only works out what to show, and then applies the result to the elements, so a throw while
 * working it out leaves the display as it was. On the SAVE ME page a running countdown wins over
 * the SAVED! message: 12.3 seconds left reads 13, and SAVED! shows while its latest note is under
 * 3 seconds old. Note ages set the browser's clock against the note's own time, so both clocks
 * must agree.
 */
#include "ostrel/overlay/pages.hpp"

namespace ostrel::overlay {

namespace {

// Every text of the state document goes in through textContent and the picture's address through
// the element's property, never as markup: notes may carry names typed by viewers, and markup
// would run script inside the streaming software's browser source. A poll that fails in any way
// (no server, no JSON, a value of another shape) changes nothing. The empty icon keeps the browser
// from asking the server for one.

constexpr std::string_view SAVEME_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Velmora SAVE ME</title>
<link rel="icon" href="data:,">
<style>%CSS%
#countdown { display: none; width: 360px; margin: 6px auto 0; text-align: center; }
#label { font-size: 30px; color: #fca5a5; }
#count { font-size: 120px; line-height: 1; color: #fff; }
#gift { display: block; width: 190px; height: 190px; object-fit: contain; margin: 0 auto;
        filter: drop-shadow(0 6px 10px rgba(0, 0, 0, 0.6)); }
#call { font-size: 56px; color: #facc15; }
#hint { font-size: 22px; color: #e5e7eb; }
#why { display: none; font-size: 22px; color: #fcd34d; }
.held #label { color: #fcd34d; }
.held #count { color: #9ca3af; }
#saved { display: none; width: 360px; margin: 0 auto; text-align: center; font-size: 56px; color: #4ade80; }
</style></head>
<body>
<div id="countdown">
<div id="label" class="mc">RESET IN</div>
<div id="count" class="mc">60</div>
<div id="why" class="mc"></div>
<img id="gift" alt="">
<div id="call" class="mc">SAVE ME!</div>
<div id="hint" class="mc"></div>
</div>
<div id="saved" class="mc">SAVED!</div>
<script>
"use strict";

// What the page shows for a state document at the browser's time `now` (seconds).
function saveme_view(state, now) {
  if (state === null || typeof state !== "object" || Array.isArray(state)) throw new Error("no state document");
  const view = { countdown: false, count: null, hold: null, picture: null, hint: null, saved: false };
  const reset = state.reset;
  if (reset !== undefined && reset !== null) {
    if (typeof reset.remaining !== "number") throw new Error("no remaining time");
    view.countdown = true;
    view.count = String(Math.ceil(reset.remaining));
    // A countdown the program holds (the game not in a run, paused, ...) says so and why.
    if (typeof reset.hold === "string" && reset.hold !== "") view.hold = reset.hold;
    const gift = state.save_gift;
    if (gift && typeof gift === "object" && gift.id) {
      view.picture = "/gift/" + gift.id + ".png";
      view.hint = "Send " + String(gift.name ?? "");
    } else {
      view.hint = "No SAVE RESET gift assigned";
    }
    return view;
  }
  const notes = Array.isArray(state.notes) ? state.notes : [];
  let saved = null;
  for (const note of notes) if (Array.isArray(note) && note[1] === "SAVED!") saved = note;
  view.saved = saved !== null && now - Number(saved[3]) < 3;
  return view;
}

function show(element, on) { element.style.display = on ? "block" : "none"; }

function apply_view(view) {
  const gift = document.getElementById("gift");
  const countdown = document.getElementById("countdown");
  show(countdown, view.countdown);
  if (view.countdown) {
    document.getElementById("count").textContent = view.count;
    countdown.classList.toggle("held", view.hold !== null);
    document.getElementById("label").textContent = view.hold !== null ? "ON HOLD" : "RESET IN";
    const why = document.getElementById("why");
    why.textContent = view.hold ?? "";
    show(why, view.hold !== null);
    if (view.picture) {
      // A new address only for a new gift: the picture is loaded once, not at every poll.
      if (!gift.src.endsWith(view.picture)) gift.src = view.picture;
      show(gift, true);
    } else {
      show(gift, false);
    }
    document.getElementById("hint").textContent = view.hint;
    show(document.getElementById("saved"), false);
  } else {
    show(document.getElementById("saved"), view.saved);
  }
}

async function poll() {
  try {
    const answer = await fetch("/state.json", { cache: "no-store" });
    if (!answer.ok) return;
    apply_view(saveme_view(await answer.json(), Date.now() / 1000));
  } catch (e) {
  }
}

poll();
setInterval(poll, 200);
</script>
</body></html>
)";

constexpr std::string_view NOTIFY_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Velmora Notifications</title>
<link rel="icon" href="data:,">
<style>%CSS%
#line { width: 100%; text-align: center; font-size: 54px; opacity: 0; transition: opacity 0.2s; }
</style></head>
<body>
<div id="line" class="mc"></div>
<script>
"use strict";

const COLOURS = {
  green: "#4ade80", red: "#f87171", yellow: "#facc15", gold: "#fbbf24",
  aqua: "#67e8f9", light_purple: "#e879f9", white: "#fff",
};

// What one poll does for a state document at the browser's time `now` (seconds), given the id of
// the note shown last: the note to show (text and colour) or none, whether to fade, the id to keep.
function notify_step(state, now, last_id) {
  if (state === null || typeof state !== "object" || Array.isArray(state)) throw new Error("no state document");
  const step = { show: null, fade: false, id: last_id };
  const notes = Array.isArray(state.notes) ? state.notes : [];
  if (notes.length === 0) return step;
  const note = notes[notes.length - 1];
  if (!Array.isArray(note)) throw new Error("a note of another shape");
  const age = now - Number(note[3]);
  if (note[0] !== last_id && age < 4) {
    step.id = note[0];
    const colour = Object.prototype.hasOwnProperty.call(COLOURS, note[2]) ? COLOURS[note[2]] : "#fff";
    step.show = { text: String(note[1]), colour: colour };
  }
  step.fade = age > 2.5;
  return step;
}

let last_id = 0;

function apply_step(step) {
  const line = document.getElementById("line");
  last_id = step.id;
  if (step.show) {
    line.textContent = step.show.text;
    line.style.color = step.show.colour;
    line.style.opacity = "1";
  }
  if (step.fade) line.style.opacity = "0";
}

async function poll() {
  try {
    const answer = await fetch("/state.json", { cache: "no-store" });
    if (!answer.ok) return;
    apply_step(notify_step(await answer.json(), Date.now() / 1000, last_id));
  } catch (e) {
  }
}

poll();
setInterval(poll, 200);
</script>
</body></html>
)";

}  // namespace

// The views point at string literals, which live as long as the program, so a caller may keep them
// without copying. The array's size is also written in the header's declaration: a further page
// needs its entry here and the new number in both places, while an entry removed without changing
// the number would leave an empty path and an empty page at the end. The texts still contain the
// %CSS% marker and are not ready to send as they are. Since the shared style lands ahead of a
// page's own rules, a page can override it with a selector of equal weight.
const std::array<std::pair<std::string_view, std::string_view>, 2> PAGES = {{
    {"/saveme", SAVEME_PAGE},
    {"/notify", NOTIFY_PAGE},
}};

// Windows' heavy faces first; a Linux desktop has none of them, so the families it does carry
// follow, asked for at their heaviest weight (a thin fallback is unreadable over a game).
const std::string_view BASE_CSS =
    R"(html, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }
body { font-family: "Segoe UI Black", "Arial Black", "Impact", "Noto Sans", "DejaVu Sans", "Liberation Sans", "Ubuntu", "Cantarell", sans-serif; font-weight: 900; color: #fff; }
.mc { text-shadow: 4px 4px 0 #3f3f3f, 0 0 2px #000; letter-spacing: 2px; }
)";

}  // namespace ostrel::overlay
