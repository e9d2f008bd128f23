// Helpers shared by the ui screens: the installed services, called only when
// present.
#pragma once

#include "ui.h"

// The effect every menu pick plays, and the title song.
constexpr int UI_EFFECT_PICK = 10;
constexpr int UI_SONG_TITLE = 1;

const UiServices& ui_services();
void ui_play_effect(int effect);
void ui_play_song(int song);
void ui_music_service();
void ui_apply_preferences(const PlayerRecord& record);
