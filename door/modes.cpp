// Wires the Daily Glint and the gauntlet into the title menu.
#include "modes.h"

#include "daily.h"
#include "gauntlet.h"

namespace {

void run_daily_mode(void*, PlayerRecord& record) { run_daily(record); }
void run_gauntlet_mode(void*, PlayerRecord& record) { gauntlet_run(record); }
bool twist_name(void*, char* out, size_t cap) { return daily_twist_name_today(out, cap); }

}  // namespace

void modes_install(UiServices& services) {
  title_set_mode(TITLE_DAILY, run_daily_mode, nullptr);
  title_set_mode(TITLE_GAUNTLET, run_gauntlet_mode, nullptr);
  services.daily_twist_name = twist_name;
}
