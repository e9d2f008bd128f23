// The songs' notation: what a line of notes becomes, and the faults that
// must stop a song from being built (a bar that is not one bar long would
// make the loop stumble). The files themselves are checked by a real MIDI
// parser and synthesizer in songs_midi_test.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extras.h"
#include "songs_local.h"

namespace {

SongPart melodic(const std::string& text, int velocity = 80, int gate = 100) {
  static std::string keep;
  keep = text;
  return SongPart{"t", 0, 0, 100, 64, 0, velocity, gate, keep.c_str(), nullptr, 0};
}

std::string repeat_bar(const std::string& bar, int times) {
  std::string s;
  for (int i = 0; i < times; i++) s += bar + " | ";
  return s;
}

TEST(SongNotation, PitchesLengthsChordsRestsAndAccents) {
  const std::string first = "C4:q. Bb1:e F#3+A3+C#4:q_ r:e G9:e^ |";
  std::vector<SongNote> notes;
  ASSERT_TRUE(song_parse_part(melodic(first + repeat_bar("r:w", 15), 80, 50), notes, nullptr));
  const std::vector<std::vector<int>> want = {
      // tick, length (half sounding), note, velocity
      {0, 72, 60, 80},    {144, 24, 34, 80},  {192, 48, 54, 60},
      {192, 48, 57, 60},  {192, 48, 61, 60},  {336, 24, 127, 100},
  };
  ASSERT_EQ(notes.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ((std::vector<int>{notes[i].tick, notes[i].length, notes[i].note, notes[i].velocity}),
              want[i])
        << "note " << i;
  }
}

TEST(SongNotation, FaultsNameTheirBar) {
  const struct {
    std::string text;
    int bad_bar;
  } cases[] = {
      {repeat_bar("C4:w", 4) + "C4:h C4:q |" + repeat_bar("C4:w", 11), 5},  // a beat short
      {repeat_bar("C4:w", 2) + "C4:w C4:s |" + repeat_bar("C4:w", 13), 3},  // a tick long
      {repeat_bar("C4:w", 15), 16},                                         // bar 16 missing
      {repeat_bar("C4:w", 17), 17},                                         // one too many
      {repeat_bar("H4:w", 16), 1},                                          // no such note
      {repeat_bar("C4:x", 16), 1},                                          // no such length
      {repeat_bar("C4:w", 7) + "G10:w |" + repeat_bar("C4:w", 8), 8},       // out of range
  };
  for (const auto& c : cases) {
    std::vector<SongNote> notes;
    int bad = 0;
    EXPECT_FALSE(song_parse_part(melodic(c.text), notes, &bad)) << c.text;
    EXPECT_EQ(bad, c.bad_bar) << c.text;
  }
}

TEST(SongNotation, DrumPatternsLayOverEachOther) {
  const DrumPattern patterns[] = {
      {"beat", "K x.......X....... S ....o..........."},
      {"crash", "C x..............."},
      {"broken", "K x......"},
  };
  std::string bars = "beat+crash";
  for (int i = 1; i < 16; i++) bars += " beat";
  SongPart drums{"d", 9, 0, 100, 64, 0, 80, 100, bars.c_str(), patterns, 2};
  std::vector<SongNote> notes;
  ASSERT_TRUE(song_parse_part(drums, notes, nullptr));
  ASSERT_EQ(notes.size(), 3u * 16 + 1);
  const std::vector<std::vector<int>> bar1 = {{0, 36, 80}, {192, 36, 100}, {96, 38, 40}, {0, 49, 80}};
  for (size_t i = 0; i < bar1.size(); i++)
    EXPECT_EQ((std::vector<int>{notes[i].tick, notes[i].note, notes[i].velocity}), bar1[i]);
  EXPECT_EQ(notes.back().tick, 15 * SONG_TICKS_PER_BAR + 96);

  int bad = 0;
  const std::string unknown = bars.substr(0, bars.size() - 4) + "fill";
  drums.notes = unknown.c_str();
  EXPECT_FALSE(song_parse_part(drums, notes, &bad));
  EXPECT_EQ(bad, 16);
  const std::string broken = "broken" + bars.substr(10);
  drums.notes = broken.c_str();
  drums.pattern_count = 3;
  EXPECT_FALSE(song_parse_part(drums, notes, &bad));
  EXPECT_EQ(bad, 1);
}

TEST(Songs, EverySongBuildsUnderItsName) {
  const char* names[] = {"kglint-title1.mid", "kglint-battle1.mid", "kglint-boss1.mid"};
  for (int song = 1; song <= 3; song++) {
    EXPECT_STREQ(song_name(song), names[song - 1]);
    size_t size = 0;
    const uint8_t* file = song_file(song, &size);
    ASSERT_NE(file, nullptr) << names[song - 1];
    EXPECT_EQ(std::string((const char*)file, 4), "MThd");
    EXPECT_GT(size, 1000u);
  }
  size_t size = 7;
  EXPECT_EQ(song_name(0), nullptr);
  EXPECT_EQ(song_file(4, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
