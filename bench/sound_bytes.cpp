// kerlu-sound-bytes: what the sound costs on the caller's line, measured on
// the real sound code through the program's own wiring: the slot set-up, each
// song's first play (with its one upload) and a replay, and the effects of
// real battle moves (swap, matches, cascades, shield, heal, hits, the enemy's
// blows) averaged over many moves of animated battles.
#include <cstdio>
#include <string>

#include "battle.h"
#include "extras.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"
#include "sound_wiring.h"
#include "store.h"

namespace {

// The bytes and count of the effect strings (a copy and its queue) in `sent`.
void count_effects(const std::string& sent, size_t* bytes, int* count) {
  static const std::string COPY = "\x1b_SyncTERM:A;Copy;";
  static const std::string QUEUE_END = ";O=25;";
  for (size_t at = sent.find(COPY); at != std::string::npos; at = sent.find(COPY, at + 1)) {
    size_t end = sent.find(QUEUE_END, at);
    end = sent.find("\x1b\\", end) + 2;
    *bytes += end - at;
    ++*count;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int moves_wanted = argc > 1 ? std::atoi(argv[1]) : 300;
  if (moves_wanted < 1) moves_wanted = 300;

  FakeKit kit;
  kit.install();
  input_reset();
  screen_take_over();
  audio_reset_session();
  TermCaps caps;
  caps.ice_capable = caps.palette_allowed = caps.sync_capable = true;
  caps.synth_audio = caps.midi = true;
  term_caps_set(caps);
  extras_set_preferences(true, true, true);
  extras_set_active(true);
  UiServices services;
  sound_install(services);
  kit.take_sent();

  audio_setup();
  std::printf("slot set-up: %zu bytes\n", kit.take_sent().size());
  for (int song = SONG_TITLE; song <= SONG_BOSS_MUSIC; song++) {
    size_t file = 0;
    song_file(song, &file);
    play_song(song);
    const size_t first = kit.take_sent().size();
    kit.queue("\x1b[=7;0;0n");  // channel 0 ran empty: the loop
    while (read_key(100) != 0) {
    }
    music_service();
    std::printf("%s: file %zu bytes, first play %zu bytes, each loop %zu bytes\n", song_name(song),
                file, first, kit.take_sent().size());
  }
  play_song(SONG_NONE);
  kit.take_sent();

  PlayerRecord player{};
  record_defaults(&player, "Bench");
  int moves = 0, effects = 0, most = 0;
  size_t bytes = 0;
  for (uint32_t battle = 1; moves < moves_wanted; battle++) {
    BattleSetup setup{};
    setup.enemy = (int)(battle % 3);
    BattleState state{};
    battle_start(state, player, setup, battle * 7919, battle_draw);
    while (state.result == RESULT_RUNNING && moves < moves_wanted) {
      int x1, y1, x2, y2;
      if (!board_find_move(state.view.board, &x1, &y1, &x2, &y2)) break;
      kit.take_sent();
      if (battle_swap(state, x1, y1, x2, y2) <= 0) break;
      size_t move_bytes = 0;
      int move_effects = 0;
      count_effects(kit.take_sent(), &move_bytes, &move_effects);
      bytes += move_bytes;
      effects += move_effects;
      if ((int)move_bytes > most) most = (int)move_bytes;
      moves++;
    }
  }
  std::printf("battle moves: %d, effects per move %.2f, effect bytes per move %.1f (most %d)\n",
              moves, (double)effects / moves, (double)bytes / moves, most);
  extras_set_active(false);
  kit.uninstall();
  return 0;
}
