// The services the program installs for the ui screens, and the small
// wrappers that skip a missing one.
#include "content.h"
#include "ui_local.h"

namespace {
UiServices g_services;
}  // namespace

void ui_set_services(const UiServices& services) { g_services = services; }

const UiServices& ui_services() { return g_services; }

void ui_play_effect(int effect) {
  if (g_services.play_effect) g_services.play_effect(g_services.context, effect);
}

void ui_play_song(int song) {
  if (g_services.play_song) g_services.play_song(g_services.context, song);
}

void ui_music_service() {
  if (g_services.music_service) g_services.music_service(g_services.context);
}

void ui_apply_preferences(const PlayerRecord& record) {
  if (g_services.apply_preferences) g_services.apply_preferences(g_services.context, record);
}

const char* ui_region_name(int32_t stage) {
  // Stage comes from records and the score table; anything outside the
  // eleven battles is shown as the nearest one rather than read past the table.
  if (stage < 0) stage = 0;
  if (stage >= ENEMY_COUNT) stage = ENEMY_COUNT - 1;
  return regions[enemies[stage].region].name;
}
