// kerlu-boardview: draws a seeded board screen (every gem colour, each kind
// of special, gloom stones, frost and a Glint gem, with a selection and a
// hint) through the real view and renderer, and writes the exact bytes the
// door kit would send a caller to a file. `cat` it in an 80x24 CP437
// terminal, or turn it into a picture with ansilove. With --play it goes on
// to play the first move with every animation frame, as a caller sees it.
// Tool conventions: one line per error on stderr, exit 0 done, 1 failed,
// 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board_view.h"
#include "draw.h"
#include "input.h"
#include "kit.h"
#include "screen.h"

namespace {

const char USAGE[] =
    "usage: kerlu-boardview [--seed S] [--frame F] [--ice] [--play] [--out FILE]\n"
    "\n"
    "Renders a board screen to FILE (default boardview.ans) as the exact bytes\n"
    "a caller receives: CP437 text with ANSI colour and cursor sequences.\n"
    "\n"
    "  --seed S   board seed (default 1)\n"
    "  --frame F  animation frame counter for the blinking parts (default 4:\n"
    "             hint shown, special marks yellow; 2 or 6 shows them white)\n"
    "  --ice      iCE colours: bright backgrounds instead of the full-block rule\n"
    "  --play     then play the first move, appending every frame's bytes\n"
    "  --out FILE where to write\n"
    "\n"
    "  view it:    cat FILE   (in an 80x24 CP437 terminal)\n"
    "              ansilove -o FILE.png FILE   (add -i with --ice)\n";

// A door kit that writes what the caller would receive into a string and
// keeps time without waiting.
struct CaptureKit {
  std::string bytes;
  uint64_t now = 1;
  KitBackend backend{};
};

bool capture_input(void*, KitInputEvent*, int) { return false; }
void capture_send(void* ctx, const char* b, size_t n) {
  static_cast<CaptureKit*>(ctx)->bytes.append(b, n);
}
int capture_carrier(void*) { return 1; }
void capture_sleep(void* ctx, int ms) { static_cast<CaptureKit*>(ctx)->now += (uint64_t)ms; }
uint64_t capture_now(void* ctx) { return static_cast<CaptureKit*>(ctx)->now; }
void capture_terminate(void*, int code, bool) { std::exit(code); }

// The board screen: a title, the board where the battle puts it, a legend
// naming what is on it, and a key bar.
struct Screen {
  BoardView view;  // first, as every mode keeps it
};

const char* const KIND_NAMES[8] = {"Ruby", "Sapphire", "Emerald", "Topaz",
                                   "Amethyst", "Diamond", "Gloom stone", "Glint gem"};
const int KIND_COLOURS[8] = {12, 9, 10, 14, 13, 11, 8, 15};

void redraw(void* context) {
  auto* s = static_cast<Screen*>(context);
  screen_clear(ATTR_DEFAULT);
  title_bar("Board view", "kerlu-boardview", 14);
  view_draw(s->view);
  int row = 4;
  put_text(53, row++, "On this board:", 15);
  row++;
  for (int k = 0; k < 8; k++) put_text(55, row++, KIND_NAMES[k], KIND_COLOURS[k]);
  row++;
  put_text(55, row++, "Row Flare (R-)", 7);
  put_text(55, row++, "Column Flare (|)", 7);
  put_text(55, row++, "Nova (+)", 7);
  put_text(55, row++, "Frozen (rim)", 11);
  put_text(55, row++, "Selected tile", 5);
  put_text(55, row++, "Hint (blinks)", 6);
  key_bar("~Arrows move  ~Space pick  ~H hint  ~Esc leave");
  screen_flush();
}

bool parse_u32(const char* s, uint32_t* out) {
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  if (errno || !end || *end || end == s || v > 0xFFFFFFFFul) return false;
  *out = (uint32_t)v;
  return true;
}

// The first plain gem of `kind` from cell `from` on (wrapping), or -1.
int find_plain(const Board& b, int kind, int from) {
  for (int n = 0; n < BOARD_CELLS; n++) {
    int i = (from + n) % BOARD_CELLS;
    const BoardCell& c = b.cells[i];
    if (c.kind == kind && c.special == NONE && !c.frozen) return i;
  }
  return -1;
}

// Puts every kind of special (each on a gem whose colours do not hide its
// yellow and white mark), a Glint gem, stones and frost on a filled board.
// Specials keep their gem's colour, so no line appears.
void decorate(Board& b) {
  struct Pick { int kind; int from; uint8_t special; };
  const Pick picks[] = {{Sapphire, 9, FLARE_ROW}, {Ruby, 20, FLARE_COLUMN}, {Amethyst, 36, NOVA}};
  for (const auto& p : picks) {
    int i = find_plain(b, p.kind, p.from);
    if (i >= 0) b.cells[i].special = p.special;
  }
  b.cells[board_index(2, 5)] = BoardCell{GLINT_GEM, NONE, 0, 0};
  board_add_gloom(b, 3);
  board_add_frost(b, 4);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 1, frame = 4;
  bool ice = false, play = false;
  const char* out = "boardview.ans";
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool has_value = i + 1 < argc;
    if (!std::strcmp(a, "--help")) {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (!std::strcmp(a, "--ice")) {
      ice = true;
    } else if (!std::strcmp(a, "--play")) {
      play = true;
    } else if (!std::strcmp(a, "--seed") && has_value) {
      if (!parse_u32(argv[++i], &seed)) {
        std::fprintf(stderr, "kerlu-boardview: bad seed %s\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(a, "--frame") && has_value) {
      if (!parse_u32(argv[++i], &frame) || frame > 1000000) {
        std::fprintf(stderr, "kerlu-boardview: bad frame %s\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(a, "--out") && has_value) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "kerlu-boardview: unknown or incomplete option %s\n", a);
      std::fputs(USAGE, stderr);
      return 2;
    }
  }

  CaptureKit kit;
  kit.backend.ctx = &kit;
  kit.backend.get_input = capture_input;
  kit.backend.send = capture_send;
  kit.backend.carrier = capture_carrier;
  kit.backend.sleep_ms = capture_sleep;
  kit.backend.now_ms = capture_now;
  kit.backend.terminate = capture_terminate;
  kit_control().line_speed = 38400;
  kit_set_backend(&kit.backend);

  static Screen s;
  board_seed(s.view.board, seed);
  if (!board_fill(s.view.board)) {
    std::fprintf(stderr, "kerlu-boardview: seed %u gives no board\n", seed);
    return 1;
  }
  decorate(s.view.board);
  view_init(s.view, 2, 4, redraw, &s);
  s.view.frame = (int)frame;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool has_move = board_find_move(s.view.board, &x1, &y1, &x2, &y2);
  if (has_move) {
    s.view.hint_shown = 1;
    s.view.hint_x1 = x1, s.view.hint_y1 = y1, s.view.hint_x2 = x2, s.view.hint_y2 = y2;
  }
  // Select a pickable gem away from the hint so both tiles show.
  for (int i = BOARD_CELLS - 1; i >= 0; i--) {
    int x = i % BOARD_SIZE, y = i / BOARD_SIZE;
    bool hinted = has_move && ((x == x1 && y == y1) || (x == x2 && y == y2));
    if (!hinted && board_can_pick(s.view.board, x, y) && s.view.board.cells[i].special == NONE) {
      s.view.selected = 1, s.view.selected_x = x, s.view.selected_y = y;
      break;
    }
  }

  screen_take_over();
  screen_set_ice(ice);
  redraw(&s);
  if (play && has_move) {
    s.view.selected = 0;
    view_play_swap(s.view, x1, y1, x2, y2, nullptr);
    redraw(&s);
  }
  // No screen_restore: it would clear the picture the file is for.
  kit_set_backend(nullptr);

  FILE* f = std::fopen(out, "wb");
  if (!f) {
    std::fprintf(stderr, "kerlu-boardview: cannot write %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(kit.bytes.data(), 1, kit.bytes.size(), f) == kit.bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "kerlu-boardview: cannot write %s\n", out);
    return 1;
  }
  std::printf("kerlu-boardview: %zu bytes written to %s\n", kit.bytes.size(), out);
  return 0;
}
