// The terminal extras on the fake kit's virtual clock: what the probe asks
// each kind of terminal and how long it waits, the flags and the description
// that follow from the answers, and every control string that start, stop,
// the mouse switch and the palette cycle send.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "extras.h"
#include "fake_kit.h"
#include "kit.h"
#include "input.h"
#include "screen.h"

namespace {

const std::string DA_QUERY = "\x1b[c";
const std::string CTERM_QUERY = "\x1b[<c";
const std::string MIDI_QUERY = "\x1b_SyncTERM:Q;midi\x1b\\";
const std::string MOUSE_ANY = "\x1b[?1003h\x1b[?1006h";
const std::string MOUSE_BUTTONS = "\x1b[?1000h\x1b[?1006h";
const std::string MOUSE_OFF = "\x1b[?1003l\x1b[?1000l\x1b[?1006l";
const std::string ICE_ON = "\x1b[?33h\x1b[?35h";
const std::string ICE_OFF = "\x1b[?35l\x1b[?33l";
const std::string PALETTE_RESET = "\x1b]104\x1b\\";
const std::string MUSIC_STOP = "\x1b_SyncTERM:A;Flush;C=0;O=400\x1b\\";
const std::string MUSIC_STOP_AT_EXIT = "\x1b_SyncTERM:A;Flush;C=0;O=300\x1b\\";
const std::string SLOT_1 = "\x1b_SyncTERM:A;Synth;S=1;";
const std::string POSITION = KIT_POSITION_REQUEST;

std::string cterm_da(int major, int minor) {
  return "\x1b[=67;84;101;114;109;" + std::to_string(major) + ";" + std::to_string(minor) + "c";
}

// An answer and how long after the previous one it arrives.
using Answers = std::vector<std::pair<std::string, int>>;

class ExtrasTest : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    input_reset();
    audio_reset_session();
    term_caps_set(TermCaps{});
    extras_set_preferences(true, true, true);
  }
  void TearDown() override {
    extras_stop();
    screen_set_ice(false);
    screen_set_sync_output(false);
    screen_set_control_glyphs(false);
    kit_control().output_utf8 = false;
    input_reset();
    kit.uninstall();
  }

  // A new caller for the next case of a table.
  void fresh_call() {
    TearDown();
    kit.sent.clear();
    kit.script.clear();
    kit.hangup_at = UINT64_MAX;
    SetUp();
  }
  // Probes a terminal that gives these answers; returns the virtual time the
  // probe took.
  uint64_t probe(const Answers& answers) {
    for (const auto& a : answers) kit.queue(a.first, (uint64_t)a.second);
    const uint64_t start = kit.now;
    // A terminal that answers the probe answers the position request that
    // follows it too, as real ones do (the probe waits for that answer).
    kit.answers_position = true;
    term_probe();
    // The pacing that goes on asking is tested in tests/term/pace_test.cpp;
    // here the control strings are compared byte for byte without it.
    kit.answers_position = false;
    kit_pace_by_answers(false);
    return kit.now - start;
  }
  // Probes, then starts the extras; what was sent by each is returned.
  std::string start_on(const Answers& answers) {
    probe(answers);
    kit.take_sent();
    extras_start();
    return kit.take_sent();
  }
  std::string description() {
    char out[96];
    return term_description(out, sizeof out);
  }
};

// --- the probe --------------------------------------------------------------

// The gem signs are code page 437 glyphs at control codes: only a terminal
// that draws them gets the bytes; any other would act on them (rows shift,
// old cells stay), so it gets printable stand-ins, and UTF-8 output has
// letters of its own for them.
TEST_F(ExtrasTest, GlyphsAtControlCodesGoOnlyToTerminalsThatDrawThem) {
  struct Case {
    const char* terminal;
    Answers answers;
    bool utf8;
    const char* signs;  // what the four cells send
  };
  const Case cases[] = {
      {"CTerm 1.333", {{cterm_da(1, 333), 10}, {"\x1b[<0;3c", 10}}, false, "\x1e\x03\x04\x1f"},
      {"CTerm 2.0", {{cterm_da(2, 0), 10}, {"\x1b[<0;3c", 10}}, false, "\x1e\x03\x04\x1f"},
      {"xterm", {{"\x1b[?1;2c", 10}}, false, "^v*v"},
      {"a silent terminal", {}, false, "^v*v"},
      {"a silent terminal, UTF-8 output", {}, true, "\x1e\x03\x04\x1f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    fresh_call();
    kit_control().output_utf8 = c.utf8;
    probe(c.answers);
    term_caps_derive();
    screen_invalidate();
    screen_clear(7);
    const uint8_t signs[] = {30, 3, 4, 31};
    for (int i = 0; i < 4; i++) put_cell(10 + i, 5, signs[i], 10);
    kit.take_sent();
    screen_flush();
    const std::string sent = kit.take_sent();
    EXPECT_NE(sent.find(c.signs), std::string::npos);
    if (c.signs[0] != '\x1e') {
      for (unsigned char b : sent) EXPECT_TRUE(b >= 32 || b == 0x1b) << "control byte " << (int)b;
    }
  }
}

struct ProbeCase {
  const char* what;
  Answers answers;
  std::string queries;           // everything the probe sent (a terminal that
                                 // answered is then asked for its position)
  uint64_t min_ms, max_ms;       // how long it took (virtual)
  TermCaps caps;                 // after extras_start
  std::string start_sent;        // what extras_start sent
  bool sync_output;
  bool sound_setup;               // the synthesised sounds were defined
  const char* description;
};

TEST_F(ExtrasTest, EachKindOfTerminalIsAskedWhatItCanDoAndGetsItsExtras) {
  const TermCaps none{};
  const ProbeCase cases[] = {
      {"a silent terminal costs 1.5 s and gets nothing at all",
       {}, DA_QUERY, 1500, 1500, none, "", false, false, "ANSI terminal (keyboard)"},
      // A terminal that answers pays one read step more: the wait for the
      // answer to its first position request.
      {"a plain ANSI terminal gets button reporting and nothing else",
       {{"\x1b[?1;2c", 120}}, DA_QUERY + POSITION, 120, 220, none, MOUSE_BUTTONS, false, false,
       "ANSI terminal with mouse reporting"},
      {"CTerm 1.316: no MIDI query, ANSI music, iCE colours, no synchronized output",
       {{cterm_da(1, 316), 100}}, DA_QUERY + CTERM_QUERY + POSITION, 100 + 1200 + 300, 100 + 1200 + 350,
       {true, true, false, false, true, false}, MOUSE_ANY + ICE_ON, false, false,
       "SyncTERM (CTerm 1.316), ANSI music, iCE color"},
      {"CTerm 1.329: synthesised sound",
       {{cterm_da(1, 329), 100}, {"\x1b[<0;2;3;4c", 60}}, DA_QUERY + CTERM_QUERY + POSITION, 460, 570,
       {true, true, false, true, false, false}, MOUSE_ANY + ICE_ON, false, true,
       "SyncTERM (CTerm 1.329), synth audio, iCE color"},
      {"CTerm 1.332 is not yet asked about MIDI",
       {{cterm_da(1, 332), 100}, {"\x1b[<0;3c", 60}}, DA_QUERY + CTERM_QUERY + POSITION, 460, 570,
       {true, true, false, true, false, false}, MOUSE_ANY + ICE_ON, false, true,
       "SyncTERM (CTerm 1.332), synth audio, iCE color"},
      {"CTerm 1.333: the MIDI query; a late MIDI answer still counts; no 3 forbids palettes",
       {{cterm_da(1, 333), 100}, {"\x1b[<0;1;2;4c", 60}, {"\x1b[=7;102;1n", 200}},
       DA_QUERY + CTERM_QUERY + MIDI_QUERY + POSITION, 460, 570, {true, false, false, true, false, true},
       MOUSE_ANY + ICE_ON, false, true, "SyncTERM (CTerm 1.333), synth audio, MIDI, iCE color"},
      {"CTerm 2.0: synchronized output; MIDI refused",
       {{cterm_da(2, 0), 100}, {"\x1b[<0;3;7c", 60}, {"\x1b[=7;102;0n", 10}},
       DA_QUERY + CTERM_QUERY + MIDI_QUERY + POSITION, 460, 570, {true, true, true, true, false, false},
       MOUSE_ANY + ICE_ON, true, true, "SyncTERM (CTerm 2.0), synth audio, iCE color"},
      {"a CTerm answer without a version is 0.0",
       {{"\x1b[=67;84;101;114;109c", 100}, {"\x1b[<0;3c", 60}}, DA_QUERY + CTERM_QUERY + POSITION, 460,
       570, {true, true, false, false, true, false}, MOUSE_ANY + ICE_ON, false, false,
       "SyncTERM (CTerm 0.0), ANSI music, iCE color"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_call();
    const uint64_t took = probe(c.answers);
    EXPECT_EQ(kit.take_sent(), c.queries);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    extras_start();
    const std::string started = kit.take_sent();
    EXPECT_EQ(started.substr(0, c.start_sent.size()), c.start_sent);
    EXPECT_EQ(started.size() > c.start_sent.size(), c.sound_setup);
    EXPECT_EQ(started.find(SLOT_1) != std::string::npos, c.sound_setup);
    const TermCaps& got = term_caps();
    EXPECT_EQ(got.ice_capable, c.caps.ice_capable);
    EXPECT_EQ(got.palette_allowed, c.caps.palette_allowed);
    EXPECT_EQ(got.sync_capable, c.caps.sync_capable);
    EXPECT_EQ(got.synth_audio, c.caps.synth_audio);
    EXPECT_EQ(got.ansi_music, c.caps.ansi_music);
    EXPECT_EQ(got.midi, c.caps.midi);
    EXPECT_EQ(ice_is_active(), c.caps.ice_capable);
    EXPECT_EQ(screen_ice(), c.caps.ice_capable);
    EXPECT_EQ(screen_sync_output(), c.sync_output);
    EXPECT_EQ(palette_is_allowed(), c.caps.palette_allowed);
    EXPECT_EQ(description(), c.description);
  }
}

TEST_F(ExtrasTest, KeysTypedDuringTheProbeAreDroppedAndLaterOnesKept) {
  kit.queue("x", 20);
  kit.queue(cterm_da(1, 316), 80);
  kit.queue("zz", 100);
  kit.queue("y", 3000);
  probe({});
  EXPECT_EQ(read_key(5000), 'y');
}

TEST_F(ExtrasTest, AHangUpEndsTheProbeAtOnce) {
  kit.hang_up_after(200);
  const uint64_t took = probe({});
  EXPECT_LT(took, 500u);
  EXPECT_EQ(kit.take_sent(), DA_QUERY);
}

TEST_F(ExtrasTest, TheDescriptionFitsAnyBuffer) {
  probe({{cterm_da(1000000, 1000000), 10}, {"\x1b[<0;3c", 10}, {"\x1b[=7;102;1n", 10}});
  extras_start();
  char out[90];
  term_description(out, sizeof out);
  EXPECT_EQ(std::string(out), "SyncTERM (CTerm 1000000.1000000), synth audio, MIDI, iCE color");
  char small[9];
  EXPECT_EQ(std::string(term_description(small, sizeof small)), "SyncTERM");
}

// --- stop -------------------------------------------------------------------

struct StopCase {
  const char* what;
  Answers answers;
  bool palette_used;
  std::string stop_sent;
  uint64_t max_ms;
};

TEST_F(ExtrasTest, StopSwitchesOffEveryModeThatWasSwitchedOn) {
  const StopCase cases[] = {
      {"a silent terminal hears nothing", {}, false, "", 0},
      {"a plain terminal: mouse off, then reports on their way are swallowed",
       {{"\x1b[?1;2c", 10}}, false, MOUSE_OFF, 300},
      {"CTerm: mouse, iCE colours and the palette", {{cterm_da(2, 0), 10}, {"\x1b[<0;3c", 10}},
       true, MOUSE_OFF + ICE_OFF + PALETTE_RESET, 300},
      {"CTerm that allows palettes gets the reset even when none changed",
       {{cterm_da(1, 316), 10}}, false, MOUSE_OFF + ICE_OFF + PALETTE_RESET, 300},
      {"CTerm that forbids palettes never hears of them",
       {{cterm_da(1, 333), 10}, {"\x1b[<0;2c", 10}}, true, MOUSE_OFF + ICE_OFF, 300},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_call();
    start_on(c.answers);
    if (c.palette_used) palette_shift(3);
    kit.take_sent();
    const uint64_t start = kit.now;
    extras_stop();
    EXPECT_EQ(kit.take_sent(), c.stop_sent);
    EXPECT_LE(kit.now - start, c.max_ms);
    EXPECT_FALSE(extras_is_active());
    EXPECT_FALSE(mouse_reporting_on());
    EXPECT_FALSE(ice_is_active());
    EXPECT_FALSE(screen_ice());
    EXPECT_FALSE(screen_sync_output());
    // Stopping twice sends nothing more.
    extras_stop();
    EXPECT_EQ(kit.take_sent(), "");
  }
}

TEST_F(ExtrasTest, StopWaitsForTheTerminalToStopTheSongButNoMoreThanASecondAndAHalf) {
  const Answers cterm_midi = {{cterm_da(1, 333), 10}, {"\x1b[<0;3c", 10}, {"\x1b[=7;102;1n", 10}};

  // The terminal answers 400 ms after the flush: a short grace after it.
  start_on(cterm_midi);
  play_song(SONG_TITLE);
  ASSERT_EQ(audio_current_song(), SONG_TITLE);
  kit.take_sent();
  kit.queue("\x1b[=7;0;0n", 400);
  uint64_t start = kit.now;
  extras_stop();
  EXPECT_EQ(kit.take_sent(), MOUSE_OFF + ICE_OFF + PALETTE_RESET + MUSIC_STOP_AT_EXIT);
  EXPECT_EQ(audio_current_song(), SONG_NONE);
  EXPECT_GE(kit.now - start, 400u + 250u);
  EXPECT_LE(kit.now - start, 400u + 300u);

  // It never answers: 1.5 s.
  fresh_call();
  start_on(cterm_midi);
  play_song(SONG_BATTLE_MUSIC);
  ASSERT_EQ(audio_current_song(), SONG_BATTLE_MUSIC);
  kit.take_sent();
  start = kit.now;
  extras_stop();
  EXPECT_EQ(kit.take_sent(), MOUSE_OFF + ICE_OFF + PALETTE_RESET + MUSIC_STOP_AT_EXIT);
  EXPECT_GE(kit.now - start, 1450u);
  EXPECT_LE(kit.now - start, 1500u);

  // Without MIDI there is no song to stop and nothing to wait for.
  fresh_call();
  start_on({{cterm_da(1, 329), 10}, {"\x1b[<0;3c", 10}});
  play_song(SONG_TITLE);
  kit.take_sent();
  start = kit.now;
  extras_stop();
  EXPECT_EQ(kit.take_sent(), MOUSE_OFF + ICE_OFF + PALETTE_RESET);
  EXPECT_EQ(audio_current_song(), SONG_NONE);
  EXPECT_LE(kit.now - start, 300u);
}

TEST_F(ExtrasTest, StopAfterTheCallerHungUpEndsWithoutWaiting) {
  start_on({{cterm_da(1, 333), 10}, {"\x1b[<0;3c", 10}, {"\x1b[=7;102;1n", 10}});
  play_song(SONG_TITLE);
  kit.take_sent();
  kit.hang_up_after(0);
  const uint64_t start = kit.now;
  extras_stop();
  EXPECT_LE(kit.now - start, 100u);
  EXPECT_FALSE(extras_is_active());
  EXPECT_EQ(audio_current_song(), SONG_NONE);
}

// Every exit passes the same drain: the terminal's audio answer is waited
// for and late mouse reports are read, whether the player quit or the time
// ran out; only a line that is gone skips it.
TEST_F(ExtrasTest, EveryExitDrainsAlikeAndOnlyALostLineSkipsIt) {
  enum Exit { QUIT, TIME_UP, LINE_LOST };
  struct Terminal {
    const char* what;
    Answers probe;
    bool song;             // a song plays, so the exit waits for the audio answer
    std::string late;      // what the terminal sends after the exit began
    uint64_t late_after;   // and when
  } const terminals[] = {
      {"SyncTERM playing a song", {{cterm_da(1, 333), 10}, {"\x1b[<0;3c", 10}, {"\x1b[=7;102;1n", 10}},
       true, "\x1b[<35;10;5M\x1b[=7;0;0n\x1b[<35;11;5M", 400},
      {"xterm with mouse reporting", {{"\x1b[?1;2c", 10}}, false, "\x1b[<35;10;5M\x1b[<35;12;6M", 60},
  };
  static const char* const exits[] = {"quit", "time limit", "lost line"};
  for (const Terminal& t : terminals) {
    for (Exit how : {QUIT, TIME_UP, LINE_LOST}) {
      SCOPED_TRACE(std::string(t.what) + ", " + exits[how]);
      fresh_call();
      kit_control().time_limit_seconds = 600;
      kit_control().start_ms = kit.now;
      kit_control().before_exit = [] { extras_stop(); };
      start_on(t.probe);
      if (t.song) play_song(SONG_TITLE);
      ASSERT_TRUE(mouse_reporting_on());
      if (how == TIME_UP) {
        kit_control().time_limit_seconds = 1;  // the game then reads the line as dropped
        int key = 0;
        for (int i = 0; i < 100 && key != KEY_HANGUP; i++) key = read_key(100);
        ASSERT_EQ(key, KEY_HANGUP);
      }
      if (how == LINE_LOST) kit.hang_up_after(0);
      kit.queue(t.late, t.late_after);
      const uint64_t start = kit.now;
      EXPECT_THROW(kit_exit(0, false), FakeKitExit);
      if (how == LINE_LOST) {
        EXPECT_LE(kit.now - start, 100u);
        continue;
      }
      EXPECT_TRUE(kit.script.empty()) << "late reports left for the BBS";
      EXPECT_GE(kit.now - start, t.late_after) << "the exit did not wait";
      EXPECT_LE(kit.now - start, t.late_after + 300u);
    }
  }
}

// --- the mouse switch -------------------------------------------------------

TEST_F(ExtrasTest, SwitchingTheMouseOffAndOnSendsEachStringOnce) {
  start_on({{cterm_da(1, 316), 10}});
  extras_set_preferences(false, true, true);
  apply_mouse_preference();
  apply_mouse_preference();
  EXPECT_EQ(kit.take_sent(), MOUSE_OFF);
  EXPECT_FALSE(mouse_reporting_on());
  extras_set_preferences(true, true, true);
  apply_mouse_preference();
  apply_mouse_preference();
  EXPECT_EQ(kit.take_sent(), MOUSE_ANY);
  EXPECT_TRUE(mouse_reporting_on());

  // A plain terminal gets button reporting back.
  fresh_call();
  start_on({{"\x1b[?1;2c", 10}});
  extras_set_preferences(false, true, true);
  apply_mouse_preference();
  extras_set_preferences(true, true, true);
  apply_mouse_preference();
  EXPECT_EQ(kit.take_sent(), MOUSE_OFF + MOUSE_BUTTONS);
}

TEST_F(ExtrasTest, WithTheMouseSwitchedOffNoMouseStringIsEverSent) {
  extras_set_preferences(false, true, true);
  EXPECT_EQ(start_on({{"\x1b[?1;2c", 10}}), "");
  extras_stop();
  EXPECT_EQ(kit.take_sent(), "");
}

TEST_F(ExtrasTest, NothingIsSentWhileTheExtrasAreOff) {
  probe({{cterm_da(2, 0), 10}, {"\x1b[<0;3c", 10}});
  term_caps_derive();
  kit.take_sent();
  apply_mouse_preference();
  palette_shift(0);
  palette_reset();
  extras_stop();
  EXPECT_EQ(kit.take_sent(), "");
}

TEST_F(ExtrasTest, MusicSwitchedOffStopsTheSongOnceWhenTheTerminalPlaysMidi) {
  start_on({{cterm_da(1, 333), 10}, {"\x1b[<0;3c", 10}, {"\x1b[=7;102;1n", 10}});
  play_song(SONG_TITLE);
  ASSERT_EQ(audio_current_song(), SONG_TITLE);
  kit.take_sent();
  extras_set_preferences(true, true, false);
  apply_mouse_preference();
  apply_mouse_preference();
  EXPECT_EQ(kit.take_sent(), MUSIC_STOP);
  EXPECT_EQ(audio_current_song(), SONG_NONE);

  // Without MIDI no song plays, so nothing is stopped.
  fresh_call();
  start_on({{cterm_da(1, 329), 10}, {"\x1b[<0;3c", 10}});
  play_song(SONG_TITLE);
  kit.take_sent();
  extras_set_preferences(true, true, false);
  apply_mouse_preference();
  EXPECT_EQ(kit.take_sent(), "");
}

// --- the palette cycle ------------------------------------------------------

TEST_F(ExtrasTest, PaletteStepsTurnTheWheelAndOneResetUndoesThem) {
  start_on({{cterm_da(1, 316), 10}});
  const std::string step0 =
      "\x1b]4;4;rgb:ff/30/30;6;rgb:ff/b0/20;2;rgb:b0/f0/30;3;rgb:30/e0/c0;1;rgb:50/80/ff;"
      "5;rgb:c0/50/ff\x1b\\";
  const std::string step1 =
      "\x1b]4;4;rgb:ff/40/b0;6;rgb:ff/70/20;2;rgb:ff/e8/40;3;rgb:40/e0/50;1;rgb:40/c0/ff;"
      "5;rgb:80/60/ff\x1b\\";
  palette_shift(0);
  EXPECT_EQ(kit.take_sent(), step0);
  palette_shift(12);
  EXPECT_EQ(kit.take_sent(), step0);
  palette_shift(1);
  EXPECT_EQ(kit.take_sent(), step1);
  palette_shift(-11);
  EXPECT_EQ(kit.take_sent(), step1);
  palette_reset();
  palette_reset();
  EXPECT_EQ(kit.take_sent(), PALETTE_RESET);
}

TEST_F(ExtrasTest, ATerminalThatForbidsPaletteChangesGetsNone) {
  start_on({{cterm_da(1, 333), 10}, {"\x1b[<0;1;2;4c", 10}});
  palette_shift(0);
  palette_reset();
  EXPECT_EQ(kit.take_sent(), "");
}

}  // namespace
