// Helpers shared by the battle's rules, spells, screen and loop: the sound and
// lobby callbacks, and the board drivers that pick the animated view or the
// bare engine depending on whether the battle has a screen.
#pragma once

#include "battle.h"

// Sound and lobby, through whatever the program installed (nothing if none).
void battle_effect(int effect);
void battle_jingle(bool victory);
void battle_song(int song);
void battle_music();
void battle_lobby_chatting(bool chatting);
bool battle_lobby_open();

// A battle without a redraw handler is headless.
inline bool battle_headless(const BattleState& state) { return state.view.redraw == nullptr; }

// The board engine's entries with on_match_step as the step handler: through
// the view's move driver when the battle has a screen, straight to the engine
// when it is headless. Each returns the rounds.
int battle_play_swap(BattleState& state, int x1, int y1, int x2, int y2);
int battle_settle(BattleState& state);
int battle_resolve_mask(BattleState& state, const ClearMask& mask);

// Popup positions (column, row) on the battle screen.
constexpr int POP_SHIELD_X = 54, POP_SHIELD_Y = 17;
constexpr int POP_HEALTH_X = 71, POP_HEALTH_Y = 15;
constexpr int POP_SPARK_X = 68, POP_SPARK_Y = 17;
constexpr int POP_ENEMY_X = 62, POP_ENEMY_Y = 9;
constexpr int POP_WARD_X = 70, POP_WARD_Y = 11;
