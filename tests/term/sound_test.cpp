// Sound effects, jingles, songs and the music service, through the fake kit:
// the exact strings the terminal gets, the slots and channels they use, and
// silence wherever the terminal, the extras or the player's switches say so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extras.h"
#include "fake_kit.h"
#include "input.h"
#include "kit.h"
#include "screen.h"
#include <algorithm>

namespace {

const std::string APC = "\x1b_SyncTERM:";
const std::string ST = "\x1b\\";
const std::string SONG_FLUSH = APC + "A;Flush;C=0;O=400" + ST;

std::string queue_midi(const char* name) {
  return APC + "A;QueueMIDI;" + name + ST + APC + "A;Update;C=0" + ST;
}

// Every "name=number" value of one key in the order sent, e.g. all D= of the
// copies.
std::vector<int> values_of(const std::string& sent, const std::string& key) {
  std::vector<int> out;
  for (size_t at = sent.find(key); at != std::string::npos; at = sent.find(key, at + 1))
    out.push_back(std::atoi(sent.c_str() + at + key.size()));
  return out;
}

size_t count_of(const std::string& sent, const std::string& what) {
  size_t n = 0;
  for (size_t at = sent.find(what); at != std::string::npos; at = sent.find(what, at + 1)) n++;
  return n;
}

std::vector<uint8_t> base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = value(c);
    if (v < 0) return {};
    acc = acc << 6 | (uint32_t)v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back((uint8_t)(acc >> bits));
    }
  }
  return out;
}

TermCaps synth_midi_caps() {
  TermCaps caps;
  caps.ice_capable = caps.palette_allowed = caps.sync_capable = true;
  caps.synth_audio = caps.midi = true;
  return caps;
}

class Sound : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    input_reset();
    audio_reset_session();
    term_caps_set(synth_midi_caps());
    extras_set_preferences(true, true, true);
    extras_set_active(true);
  }
  void TearDown() override {
    extras_set_active(false);
    term_caps_set(TermCaps{});
    extras_set_preferences(true, true, true);
    audio_reset_session();
    input_reset();
    kit.uninstall();
  }
  // The terminal reports an audio status (channel, value).
  void terminal_reports(int channel, int value) {
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[=7;%d;%dn", channel, value);
    kit.queue(seq);
    while (read_key(100) != 0) {
    }
  }
};

TEST_F(Sound, SetupDefinesTheEffectAndPitchSlotsOnce) {
  audio_setup();
  const std::string sent = kit.take_sent();
  std::vector<int> want;
  for (int s = 1; s <= 13; s++) want.push_back(s);
  for (int s = 60; s <= 67; s++) want.push_back(s);
  EXPECT_EQ(values_of(sent, "Synth;S="), want);
  EXPECT_EQ(sent.find(APC + "A;Synth;S=1;W=SINE_SAW;F=330;T=45" + ST), 0u);
  EXPECT_NE(sent.find(APC + "A;Synth;S=5;W=SINE_SAW_CHORD;F=147;T=260" + ST), std::string::npos);
  EXPECT_NE(sent.find(APC + "A;Synth;S=13;W=SINE_SAW;F=196;T=400" + ST), std::string::npos);
  EXPECT_NE(sent.find(APC + "A;Synth;S=60;W=SINE_HARM;F=784;T=120" + ST), std::string::npos);
  const std::string last = APC + "A;Synth;S=67;W=SINE_HARM;F=2093;T=120" + ST;
  EXPECT_EQ(sent.rfind(last), sent.size() - last.size());
}

TEST_F(Sound, EffectsSpreadOverEightChannelsAndSixtyFourCopySlots) {
  play_effect(0, 0);
  EXPECT_EQ(kit.take_sent(),
            APC + "A;Copy;S=1;D=100" + ST + APC + "A;Queue;C=2;S=100;I=3;O=25;V=35" + ST);
  for (int i = 1; i < 9; i++) play_effect(10, 0);
  const std::string sent = kit.take_sent();
  EXPECT_EQ(values_of(sent, "Queue;C="), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 2}));
  EXPECT_EQ(values_of(sent, ";D="), (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108}));
  EXPECT_EQ(values_of(sent, "Copy;S="), std::vector<int>(8, 11));
  EXPECT_EQ(values_of(sent, ";V="), std::vector<int>(8, 25));

  // The 65th effect reuses the first copy slot.
  for (int i = 9; i < 64; i++) play_effect(1, 0);
  kit.take_sent();
  play_effect(12, 0);
  EXPECT_EQ(kit.take_sent(),
            APC + "A;Copy;S=13;D=100" + ST + APC + "A;Queue;C=2;S=100;I=3;O=25;V=45" + ST);
}

TEST_F(Sound, TheMatchPlaysItsPitchSlotClamped) {
  const struct {
    int pitch, slot;
  } cases[] = {{0, 60}, {3, 63}, {7, 67}, {9, 67}, {-1, 60}};
  for (const auto& c : cases) {
    play_effect(2, c.pitch);
    const std::string sent = kit.take_sent();
    EXPECT_EQ(values_of(sent, "Copy;S="), std::vector<int>{c.slot}) << "pitch " << c.pitch;
    EXPECT_EQ(values_of(sent, ";V="), std::vector<int>{45}) << "pitch " << c.pitch;
  }
  // Any other effect ignores the pitch.
  play_effect(7, 5);
  EXPECT_EQ(values_of(kit.take_sent(), "Copy;S="), std::vector<int>{8});
}

TEST_F(Sound, UnknownEffectsSendNothingAndUseNoSlot) {
  play_effect(13, 0);
  play_effect(-1, 0);
  EXPECT_EQ(kit.take_sent(), "");
  play_effect(3, 0);
  EXPECT_EQ(values_of(kit.take_sent(), ";D="), std::vector<int>{100});
}

TEST_F(Sound, JinglesInTheSynthForm) {
  play_jingle(true);
  std::string want;
  const int hz[] = {523, 659, 784, 1047, 1319};
  for (int i = 0; i < 5; i++) {
    char note[160];
    std::snprintf(note, sizeof note,
                  "\x1b_SyncTERM:A;Synth;S=%d;W=SINE_HARM;F=%d;T=%d\x1b\\"
                  "\x1b_SyncTERM:A;Queue;C=10;S=%d;I=3;O=30;V=45\x1b\\",
                  170 + i, hz[i], i == 4 ? 520 : 130, 170 + i);
    want += note;
  }
  EXPECT_EQ(kit.take_sent(), want);

  play_jingle(false);
  const std::string sent = kit.take_sent();
  EXPECT_EQ(values_of(sent, "Synth;S="), (std::vector<int>{170, 171, 172, 173}));
  EXPECT_EQ(values_of(sent, ";F="), (std::vector<int>{392, 330, 262, 196}));
  EXPECT_EQ(count_of(sent, "W=SINE_SAW;"), 4u);
  EXPECT_EQ(count_of(sent, "Queue;C=10;"), 4u);
  EXPECT_EQ(values_of(sent, ";V="), std::vector<int>(4, 40));
}

TEST_F(Sound, JinglesAsAnsiMusicOnOlderTerminals) {
  TermCaps caps;
  caps.ice_capable = caps.palette_allowed = true;
  caps.ansi_music = true;
  term_caps_set(caps);
  // CTerm plays a music string of these characters up to the SO that ends
  // it; a further byte (the SI other terminals want) it would draw as a
  // glyph over the screen, so the string ends at the SO.
  const std::string allowed = "aAbBcCdDeEfFgGlLmMnNoOpPsStT0123456789.-+#<> ";
  for (bool victory : {true, false}) {
    play_jingle(victory);
    const std::string sent = kit.take_sent();
    EXPECT_EQ(sent, victory ? "\x1b[|MBT180L16O4CEG>C8.<G>C2\x0e" : "\x1b[|MBT120L8O3GE-C<G2\x0e");
    ASSERT_EQ(sent.rfind("\x1b[|", 0), 0u);
    const std::string tune = sent.substr(3, sent.size() - 4);
    EXPECT_EQ(tune.find_first_not_of(allowed), std::string::npos) << tune;
    EXPECT_EQ(sent.back(), '\x0e') << "nothing after the SO";
  }
  // ANSI music has no sound effects.
  play_effect(0, 0);
  EXPECT_EQ(kit.take_sent(), "");
}

TEST_F(Sound, NothingAtAllWithoutTheExtrasTheCapabilityOrTheSwitch) {
  struct Case {
    const char* what;
    bool active;
    TermCaps caps;
    bool sound, music;
  };
  // The slots are defined whatever the switches say: the player may switch
  // the sound on later in the session.
  extras_set_preferences(true, false, false);
  audio_setup();
  EXPECT_EQ(count_of(kit.take_sent(), "A;Synth;"), 21u);

  TermCaps plain;  // a terminal that answered nothing or plain ANSI
  TermCaps no_midi = synth_midi_caps();
  no_midi.midi = false;
  const Case cases[] = {
      {"extras inactive", false, synth_midi_caps(), true, true},
      {"plain terminal", true, plain, true, true},
      {"sound and music switched off", true, synth_midi_caps(), false, false},
  };
  for (const Case& c : cases) {
    extras_set_active(c.active);
    term_caps_set(c.caps);
    extras_set_preferences(true, c.sound, c.music);
    if (c.sound) audio_setup();
    play_effect(0, 0);
    play_effect(2, 3);
    play_jingle(true);
    play_song(1);
    terminal_reports(0, 0);
    music_service();
    EXPECT_EQ(kit.take_sent(), "") << c.what;
    EXPECT_EQ(audio_current_song(), SONG_NONE) << c.what;
  }
  // Without MIDI the effects still play but no song starts.
  extras_set_active(true);
  term_caps_set(no_midi);
  extras_set_preferences(true, true, true);
  play_song(2);
  EXPECT_EQ(kit.take_sent(), "");
  EXPECT_EQ(audio_current_song(), SONG_NONE);
}

TEST_F(Sound, ASongIsUploadedOnceAndThenOnlyQueued) {
  play_song(1);
  const std::string sent = kit.take_sent();
  const std::string head = SONG_FLUSH + APC + "C;S;kglint-title1.mid;";
  const std::string tail = ST + queue_midi("kglint-title1.mid");
  ASSERT_EQ(sent.compare(0, head.size(), head), 0);
  ASSERT_GT(sent.size(), head.size() + tail.size());
  ASSERT_EQ(sent.compare(sent.size() - tail.size(), tail.size(), tail), 0);
  // The upload is the song's file, in Base64 with padding.
  const std::string encoded = sent.substr(head.size(), sent.size() - head.size() - tail.size());
  EXPECT_EQ(encoded.size() % 4, 0u);
  size_t size = 0;
  const uint8_t* file = song_file(1, &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(base64_decode(encoded), std::vector<uint8_t>(file, file + size));
  EXPECT_EQ(audio_current_song(), SONG_TITLE);

  play_song(1);  // already playing
  EXPECT_EQ(kit.take_sent(), "");

  play_song(3);
  EXPECT_EQ(count_of(kit.take_sent(), "C;S;kglint-boss1.mid;"), 1u);
  play_song(1);  // back to the title: no second upload
  EXPECT_EQ(kit.take_sent(), SONG_FLUSH + queue_midi("kglint-title1.mid"));

  play_song(0);
  EXPECT_EQ(kit.take_sent(), SONG_FLUSH);
  EXPECT_EQ(audio_current_song(), SONG_NONE);
}

// On a slow line the screen goes first: the slot definitions follow one at a
// time whenever the line is free, and the song's upload only once the line is
// free and the caller has pressed no key for a while, and only on a line that
// carries it in a moment (never on 2400 bps).
TEST_F(Sound, OnASlowLineTheSetUpAndTheSongWaitForAFreeLineAndAQuietCaller) {
  struct Case {
    uint32_t bps;
    bool song_uploaded;
  } const cases[] = {{2400, false}, {28800, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    TearDown();
    SetUp();
    kit.line_bps = c.bps;
    kit_control().pace_bps = c.bps;
    ASSERT_TRUE(screen_line_slow());
    audio_setup();
    play_song(SONG_TITLE);
    EXPECT_EQ(kit.take_sent(), SONG_FLUSH) << "the set-up or the upload went ahead of the screen";
    EXPECT_EQ(audio_current_song(), SONG_TITLE);
    screen_take_over();
    put_text(1, 1, "The title's first picture", 0x1F);
    screen_flush();
    const std::string screen = kit.take_sent();
    EXPECT_EQ(values_of(screen, "Synth;S=").size(), 0u);
    music_service();
    EXPECT_EQ(kit.take_sent(), "") << "sent while the screen was still on its way";
    kit.now = kit.line_idle_at();  // the screen has reached the caller

    // The caller presses a key every two seconds for twenty seconds, each
    // answered at once; the music service runs every 100 ms in between.
    uint64_t last_key = 0, upload_at = 0;
    size_t most_behind_a_key = 0;
    for (int step = 0; step < 400; step++) {
      if (step < 200 && step % 20 == 0) {
        kit.queue("x");
        ASSERT_EQ(read_key(0), 'x');
        last_key = kit.now;
        most_behind_a_key = std::max(most_behind_a_key, kit.line_queue());
        put_text(1, 2, step % 40 ? "key" : "KEY", 0x0E);
        screen_flush();
      }
      const size_t before = kit.sent.size();
      const size_t queued = kit.line_queue();
      music_service();
      if (kit.sent.size() > before) {
        EXPECT_LE(queued, SCREEN_FRAME_SLACK) << "sent while the line was busy";
        if (!upload_at && kit.sent.find("C;S;kglint-title1.mid;", before) != std::string::npos)
          upload_at = kit.now;
      }
      kit.now += 100;
    }
    const std::string sent = kit.take_sent();
    EXPECT_EQ(values_of(sent, "Synth;S=").size(), 21u) << "the set-up never got through";
    // A key's answer waited behind one slot definition at most.
    EXPECT_LE(most_behind_a_key, 64u);
    EXPECT_EQ(upload_at != 0, c.song_uploaded);
    if (!c.song_uploaded) continue;
    EXPECT_GE(upload_at, last_key + 5000) << "the upload went while the caller was pressing keys";
    EXPECT_LT(sent.rfind("Synth;S="), sent.find("C;S;kglint-title1.mid;")) << "the upload before the set-up";
    EXPECT_NE(sent.find(queue_midi("kglint-title1.mid")), std::string::npos);
  }
}

TEST_F(Sound, MusicSwitchedOffStopsTheSongOnceAndStartsNone) {
  extras_set_preferences(true, true, false);
  play_song(2);
  EXPECT_EQ(kit.take_sent(), "");
  EXPECT_EQ(audio_current_song(), SONG_NONE);

  extras_set_preferences(true, true, true);
  play_song(2);
  kit.take_sent();
  extras_set_preferences(true, true, false);
  play_song(2);
  EXPECT_EQ(kit.take_sent(), SONG_FLUSH);
  EXPECT_EQ(audio_current_song(), SONG_NONE);
  play_song(1);
  EXPECT_EQ(kit.take_sent(), "");
}

TEST_F(Sound, TheMusicServiceLoopsTheSongWhenChannelZeroRunsEmpty) {
  play_song(2);
  kit.take_sent();

  const struct {
    const char* what;
    int channel, value;
    bool requeued;
  } reports[] = {
      {"channel 0 playing", 0, 1, false},
      {"another channel empty", 4, 0, false},
      {"channel 0 empty", 0, 0, true},
  };
  for (const auto& r : reports) {
    terminal_reports(r.channel, r.value);
    music_service();
    EXPECT_EQ(kit.take_sent(), r.requeued ? queue_midi("kglint-battle1.mid") : "") << r.what;
  }
  // The same report is acted on once.
  music_service();
  EXPECT_EQ(kit.take_sent(), "");

  // Once the music is switched off an empty channel stays empty.
  extras_set_preferences(true, true, false);
  terminal_reports(0, 0);
  music_service();
  EXPECT_EQ(kit.take_sent(), "");

  // No song current: nothing to loop.
  extras_set_preferences(true, true, true);
  audio_forget_song();
  terminal_reports(0, 0);
  music_service();
  EXPECT_EQ(kit.take_sent(), "");
}

}  // namespace
