// The page's style sheet and script, served by the hub itself: the league's
// page must work on a network that reaches nothing but its own hub.
#include "web.h"

namespace {

// The door's 16 colours (the PC text palette) on black, in a monospace face
// the reader already has. Rows and lines are grids and wrapping blocks whose
// columns may shrink (minmax(0, ...)) and whose words may break anywhere, so
// a 32-character name or a 79-character line stays inside a 375-pixel screen.
constexpr std::string_view STYLE = R"CSS(:root{color-scheme:dark}
*{box-sizing:border-box}
html{background:#000}
body{margin:0 auto;max-width:86ch;padding:0 1ch 1em;background:#000;color:#aaa;
font-family:"DejaVu Sans Mono","Liberation Mono","Noto Mono",Menlo,Consolas,"Courier New",monospace;
font-size:16px;line-height:1.3;-webkit-text-size-adjust:100%;text-size-adjust:100%}
@media (max-width:600px){body{font-size:14px;padding:0 .5ch 1em}}
[hidden]{display:none!important}
.c0{color:#000}.c1{color:#0000aa}.c2{color:#00aa00}.c3{color:#00aaaa}
.c4{color:#aa0000}.c5{color:#aa00aa}.c6{color:#aa5500}.c7{color:#aaaaaa}
.c8{color:#555555}.c9{color:#5555ff}.c10{color:#55ff55}.c11{color:#55ffff}
.c12{color:#ff5555}.c13{color:#ff55ff}.c14{color:#ffff55}.c15{color:#ffffff}
span,a,p,h2,label{overflow-wrap:anywhere;word-break:break-word}
.bar{display:flex;flex-wrap:wrap;align-items:baseline;gap:0 1ch;background:#0000aa;color:#fff;
padding:0 1ch 0 0;margin-top:.5em}
.bar .edge{background:#000}
.bar .counts{margin-left:auto;color:#55ffff}
.rule{overflow:hidden;white-space:nowrap;line-height:1}
main{display:block}
h2{font-size:1em;font-weight:normal;margin:1em 0 .5em}
h2::before{content:"\2592\2591 ";color:#555}
.tabs{display:flex;flex-wrap:wrap;gap:.4em 2ch;margin:1em 0 .5em}
.tab{background:#0000aa;color:#aaa;text-decoration:none;padding:0 1ch;white-space:nowrap}
.tab.on{background:#ffff55;color:#000}
.tab:focus-visible,button:focus-visible,select:focus-visible{outline:1px solid #ffff55}
.daily{margin:.25em 0 .75em}
.filter{display:flex;flex-wrap:wrap;align-items:center;gap:.4em 1ch;margin:.5em 0 1em}
select,button{font:inherit;color:#fff;background:#000;border:1px solid #555;border-radius:0;
padding:0 .5ch;max-width:100%;min-width:0}
button{background:#0000aa;border-color:#5555ff;cursor:pointer}
.scores .hdr,.scores .row{display:grid;grid-template-columns:4ch minmax(0,32ch) minmax(0,32ch) minmax(11ch,1fr);
gap:0 1ch}
.rank,.score,.players{text-align:right}
.blist .hdr,.blist .brow{display:grid;grid-template-columns:minmax(0,1fr) 8ch 17ch 11ch;gap:0 1ch}
@media (max-width:600px){
.scores .hdr,.scores .row{grid-template-columns:4ch minmax(0,1fr) 12ch;padding:.15em 0}
.scores .bbs{grid-column:2/4;grid-row:2;color:#555}
.scores .hdr .bbs{display:none}
.blist .hdr{display:none}
.blist .brow{grid-template-columns:minmax(0,1fr) minmax(0,1fr);padding:.15em 0}
.blist .name{grid-column:1/3}
.blist .players{text-align:left}
.blist .players::after{content:" players"}
.blist .seen::before{content:"seen "}
.blist .since{grid-column:1/3}
.blist .since::before{content:"enrolled "}
}
.empty{text-align:center;margin:1em 0}
.lines{min-height:1em}
.line{margin:0;white-space:pre-wrap}
footer{margin-top:.5em}
)CSS";

// Adds the lobby's new lines and the counts every few seconds. Every node is
// built with textContent, never from markup, and every colour is one of the
// sixteen classes.
constexpr std::string_view SCRIPT = R"JS(// The league page: new lobby lines and the counts, every few seconds.
(function () {
  "use strict";
  var lines = document.getElementById("lines");
  var counts = document.getElementById("counts");
  var none = document.getElementById("nolines");
  var choice = document.getElementById("bbs");
  if (choice && choice.form) {
    choice.addEventListener("change", function () { choice.form.submit(); });
  }
  if (!lines) return;
  var after = Number(lines.getAttribute("data-after")) || 0;
  var windowS = Number(lines.getAttribute("data-window")) || 3600;
  var pollMs = Number(lines.getAttribute("data-poll")) || 3000;
  var MAX_SHOWN = 500;
  var busy = false;

  function two(n) { return (n < 10 ? "0" : "") + n; }
  function span(colour, text, extra) {
    var s = document.createElement("span");
    var c = Number(colour);
    s.className = "c" + (c >= 0 && c <= 15 ? Math.floor(c) : 15) + (extra ? " " + extra : "");
    s.textContent = String(text);
    return s;
  }
  function add(line) {
    var p = document.createElement("p");
    p.className = "line";
    p.setAttribute("data-id", String(line.id));
    p.setAttribute("data-at", String(line.at));
    var d = new Date(Number(line.at) * 1000);
    p.appendChild(span(8, two(d.getUTCHours()) + ":" + two(d.getUTCMinutes()), "time"));
    p.appendChild(document.createTextNode(" "));
    var pieces = Array.isArray(line.pieces) ? line.pieces : [{ c: 15, t: line.text }];
    pieces.forEach(function (piece) { p.appendChild(span(piece.c, piece.t)); });
    lines.appendChild(p);
  }
  function trim(now) {
    var first = lines.firstElementChild;
    while (first && (Number(first.getAttribute("data-at")) <= now - windowS ||
                     lines.children.length > MAX_SHOWN)) {
      lines.removeChild(first);
      first = lines.firstElementChild;
    }
    if (none) none.hidden = lines.children.length > 0;
  }
  function poll() {
    if (busy) return;
    busy = true;
    fetch("/v1/league/lobby?after=" + after, { cache: "no-store", credentials: "same-origin" })
      .then(function (r) { if (!r.ok) throw new Error("HTTP " + r.status); return r.json(); })
      .then(function (j) {
        (Array.isArray(j.lines) ? j.lines : []).forEach(function (l) {
          if (Number(l.id) > after) add(l);
        });
        if (Number(j.last) > after) after = Number(j.last);
        if (counts && j.counts && typeof j.counts.text === "string") counts.textContent = j.counts.text;
        if (typeof j.now === "number") trim(j.now);
      })
      .catch(function () { /* the next turn tries again */ })
      .then(function () { busy = false; });
  }
  setInterval(poll, pollMs);
})();
)JS";

// The page's icon: a cut gem in the board's colours, drawn on the 16-pixel
// grid of a text cell's half blocks.
constexpr std::string_view ICON = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<rect width="16" height="16" fill="#000"/>
<path d="M4 2h8l3 4-7 9-7-9z" fill="#ff55ff"/>
<path d="M4 2h8l3 4H1z" fill="#55ffff"/>
<path d="M6 6h4l-2 9z" fill="#aa00aa"/>
<path d="M6 2h4l-2 4z" fill="#ffffff"/>
</svg>
)SVG";

}  // namespace

std::string_view web_icon() { return ICON; }
std::string_view web_script() { return SCRIPT; }
std::string_view web_style() { return STYLE; }
