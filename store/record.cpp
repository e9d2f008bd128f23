// Player record files: naming, the key=value format, load, save, rename.
//
// DESIGN
// One field table drives the file: its rows are in file order, and one loop
// writes them, one loop reads them, one loop clamps them. The file is small
// (24 lines, under 2 KiB) and replaced whole on every save; the path always
// follows the record's name field, so a record whose name line names another
// player is saved under that player's path.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "digest.h"
#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

// FIELD_MADE defaults to the current time; FIELD_SAVED too, and a save
// writes the time of saving instead of the stored value.
enum FieldKind { FIELD_NAME, FIELD_NUMBER, FIELD_MADE, FIELD_SAVED };

// key: the file's key; member: the record's field (none for the name);
// kind: how it defaults and is written (above);
// fallback: default of a number; low/high: the clamp applied after loading.
struct RecordField {
  const char* key;
  int32_t PlayerRecord::*member;
  FieldKind kind;
  int32_t fallback;
  int32_t low;
  int32_t high;
};

constexpr int32_t ANY_LOW = INT32_MIN;
constexpr int32_t ANY_HIGH = INT32_MAX;

// clang-format off
constexpr RecordField FIELDS[] = {
  // key             member                        kind          default low  high
  {"name",           nullptr,                      FIELD_NAME,   0,      0,   0},
  {"stage",          &PlayerRecord::stage,         FIELD_NUMBER, 0,      0,   STAGE_MAX},
  {"tier",           &PlayerRecord::tier,          FIELD_NUMBER, 0,      0,   ANY_HIGH},
  {"career",         &PlayerRecord::career,        FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"shards",         &PlayerRecord::shards,        FIELD_NUMBER, 0,      0,   ANY_HIGH},
  {"up_vitality",    &PlayerRecord::up_vitality,   FIELD_NUMBER, 0,      0,   UPGRADE_MAX_VITALITY},
  {"up_edge",        &PlayerRecord::up_edge,       FIELD_NUMBER, 0,      0,   UPGRADE_MAX_EDGE},
  {"up_ward",        &PlayerRecord::up_ward,       FIELD_NUMBER, 0,      0,   UPGRADE_MAX_WARD},
  {"up_well",        &PlayerRecord::up_well,       FIELD_NUMBER, 0,      0,   UPGRADE_MAX_WELL},
  {"wins",           &PlayerRecord::wins,          FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"losses",         &PlayerRecord::losses,        FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"battles",        &PlayerRecord::battles,       FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"gauntlet_best",  &PlayerRecord::gauntlet_best, FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"gauntlet_wave",  &PlayerRecord::gauntlet_wave, FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"daily_date",     &PlayerRecord::daily_date,    FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"daily_score",    &PlayerRecord::daily_score,   FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"daily_best",     &PlayerRecord::daily_best,    FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"daily_done",     &PlayerRecord::daily_done,    FIELD_NUMBER, 0,      ANY_LOW, ANY_HIGH},
  {"pref_mouse",     &PlayerRecord::pref_mouse,    FIELD_NUMBER, 1,      ANY_LOW, ANY_HIGH},
  {"pref_sound",     &PlayerRecord::pref_sound,    FIELD_NUMBER, 1,      ANY_LOW, ANY_HIGH},
  {"pref_music",     &PlayerRecord::pref_music,    FIELD_NUMBER, 1,      ANY_LOW, ANY_HIGH},
  {"pref_ticker",    &PlayerRecord::pref_ticker,   FIELD_NUMBER, 1,      ANY_LOW, ANY_HIGH},
  {"first_seen",     &PlayerRecord::first_seen,    FIELD_MADE,   0,      ANY_LOW, ANY_HIGH},
  {"last_seen",      &PlayerRecord::last_seen,     FIELD_SAVED,  0,      ANY_LOW, ANY_HIGH},
};
// clang-format on

constexpr size_t RECORD_TEXT_SIZE = 2048;
constexpr size_t RECORD_LINE_SIZE = 200;  // lines are read 199 bytes at a time
constexpr size_t NAME_KEY_SIZE = 64;      // the name is cut to 63 bytes for naming

// Seconds since 1970, low 32 bits, as the record stores them.
int32_t now_stamp() { return static_cast<int32_t>(static_cast<uint32_t>(sys_now())); }

// `saved` is what last_seen is written as: the time of a save, or the
// record's own stamp when the sysop's tools move a record.
bool build_text(const PlayerRecord& r, int32_t saved, char* out, size_t size) {
  size_t used = 0;
  for (const RecordField& f : FIELDS) {
    char* at = out + used;
    size_t room = size - used;
    bool ok;
    switch (f.kind) {
      case FIELD_NAME:
        ok = text_format(at, room, "%s=%s\n", f.key, r.name);
        break;
      case FIELD_SAVED:
        ok = text_format(at, room, "%s=%ld\n", f.key, static_cast<long>(saved));
        break;
      case FIELD_NUMBER:
      case FIELD_MADE:
      default:
        ok = text_format(at, room, "%s=%ld\n", f.key, static_cast<long>(r.*f.member));
        break;
    }
    if (!ok) return false;
    used += strlen(at);
  }
  return true;
}

const RecordField* find_field(const char* key) {
  for (const RecordField& f : FIELDS) {
    if (strcmp(f.key, key) == 0) return &f;
  }
  return nullptr;
}

}  // namespace

bool record_path(const char* name, const char* extension, char* out, size_t size) {
  // The lower-cased name, cut to 63 bytes, is what identifies the player.
  char key[NAME_KEY_SIZE];
  size_t n = 0;
  for (; name[n] && n < sizeof key - 1; ++n) {
    char c = name[n];
    key[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  key[n] = '\0';

  // A readable slug for the sysop, 16 characters at most; the digest keeps
  // names with the same slug apart.
  char slug[17];
  size_t s = 0;
  for (size_t i = 0; key[i] && s < 16; ++i) {
    char c = key[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug[s++] = c;
    } else if (s > 0 && slug[s - 1] != '_') {
      slug[s++] = '_';
    }
  }
  slug[s] = '\0';
  if (s == 0) text_copy(slug, sizeof slug, "p");

  DigestHex digest = sha256_hex(key, n);
  return text_format(out, size, "data/players/%s-%.8s.%s", slug, digest.text, extension);
}

void record_defaults(PlayerRecord* record, const char* name) {
  memset(record, 0, sizeof *record);
  text_cut(record->name, sizeof record->name, name ? name : "", PLAYER_NAME_MAX);
  int32_t now = now_stamp();
  for (const RecordField& f : FIELDS) {
    if (f.kind == FIELD_NUMBER) record->*f.member = f.fallback;
    if (f.kind == FIELD_MADE || f.kind == FIELD_SAVED) record->*f.member = now;
  }
}

int record_load(PlayerRecord* record, const char* name) {
  record_defaults(record, name);
  char path[STORE_PATH_SIZE];
  // A name longer than a record can hold would name one file and save
  // under another; the name choice never produces one.
  if (!name || strlen(name) > PLAYER_NAME_MAX || !record_path(name, "ply", path, sizeof path)) {
    return 0;
  }
  return record_load_file(record, path);
}

int record_load_file(PlayerRecord* record, const char* path) {
  return record_load_file_lines(record, path, nullptr, nullptr);
}

int record_load_file_lines(PlayerRecord* record, const char* path, RecordLineVisit visit,
                           void* ctx) {
  FILE* f = sys_fopen_plain(path);
  if (!f) return 0;

  char line[RECORD_LINE_SIZE];
  bool ended;
  bool seen[sizeof FIELDS / sizeof FIELDS[0]] = {};
  int number = 0;
  size_t length = 0;
  while (read_line(f, line, sizeof line, &ended, &length)) {
    ++number;
    RecordLine told{number, line, "", RECORD_LINE_GOOD, 0};
    // A line that filled the whole read was longer: its tail is gone.
    bool cut = !ended && length == sizeof line - 1;
    // Zero bytes in a line, or a last line without its line feed: the file
    // was torn (a save never leaves either; a crash on some file systems does).
    bool torn = length != strlen(line) || (!ended && !cut);
    char* eq = strchr(line, '=');
    const RecordField* field = nullptr;
    if (!eq) {
      told.fault = RECORD_LINE_NO_EQUALS;
    } else {
      *eq = '\0';
      char* value = eq + 1;
      cut_at_line_end(value);
      told.value = value;
      field = find_field(line);
      if (!field) {
        told.fault = RECORD_LINE_UNKNOWN_KEY;
      } else if (field->kind == FIELD_NAME) {
        // An empty name is damage, not a player: keeping it would save the
        // progress under the nameless file, away from the player's own.
        if (value[0]) text_cut(record->name, sizeof record->name, value, PLAYER_NAME_MAX);
        if (!value[0]) told.fault = RECORD_LINE_EMPTY_NAME;
        else if (strlen(value) > PLAYER_NAME_MAX) told.fault = RECORD_LINE_LONG_NAME;
      } else {
        int32_t v = parse_number(value);
        record->*field->member = v;
        told.read_as = v;
        if (!store_is_number(value)) {
          told.fault = RECORD_LINE_NOT_NUMBER;
        } else if (v < field->low || v > field->high || parse_number_saturated(value)) {
          told.fault = RECORD_LINE_OUT_OF_RANGE;
          told.read_as = std::clamp(v, field->low, field->high);
        }
      }
    }
    if (field) {
      size_t at = static_cast<size_t>(field - FIELDS);
      if (seen[at] && told.fault == RECORD_LINE_GOOD) told.fault = RECORD_LINE_REPEATED;
      seen[at] = true;
    }
    if (cut) told.fault = RECORD_LINE_TOO_LONG;
    if (torn) told.fault = RECORD_LINE_TORN;
    if (visit) visit(ctx, told);
  }
  fclose(f);

  // The only repair: values the game cannot use are pulled into range.
  for (const RecordField& fld : FIELDS) {
    if (fld.kind == FIELD_NAME) continue;
    int32_t& v = record->*fld.member;
    if (v < fld.low) v = fld.low;
    if (v > fld.high) v = fld.high;
  }
  return 1;
}

int record_write(const PlayerRecord& record) {
  if (!store_make_dirs()) return 0;
  char path[STORE_PATH_SIZE];
  if (!record_path(record.name, "ply", path, sizeof path)) return 0;
  char text[RECORD_TEXT_SIZE];
  if (!build_text(record, now_stamp(), text, sizeof text)) return 0;
  return file_replace(path, text) ? 1 : 0;
}

RecordSet record_set_field(PlayerRecord* record, const char* key, const char* value,
                           int32_t* low, int32_t* high) {
  const RecordField* field = find_field(key);
  if (!field) return RECORD_SET_UNKNOWN_KEY;
  if (field->kind == FIELD_NAME) return RECORD_SET_NAME;
  if (!store_is_number(value)) return RECORD_SET_NOT_NUMBER;
  int32_t v = parse_number(value);
  *low = field->low;
  *high = field->high;
  if (parse_number_saturated(value) || v < field->low || v > field->high) {
    return RECORD_SET_OUT_OF_RANGE;
  }
  record->*field->member = v;
  return RECORD_SET_DONE;
}

const char* record_field_key(int index) {
  constexpr int count = static_cast<int>(sizeof FIELDS / sizeof FIELDS[0]);
  return index >= 0 && index < count ? FIELDS[index].key : nullptr;
}

bool record_format(const PlayerRecord& record, char* out, size_t size) {
  return build_text(record, record.last_seen, out, size);
}

int record_save(const PlayerRecord& record) {
  if (!record_write(record)) return 0;
  score_table_update("", record);
  return 1;
}

int record_list(RecordVisit visit, void* ctx) {
  DIR* dir = opendir("data/players");
  if (!dir) return 0;
  // Sorted, so every tool lists the players in the same order.
  constexpr size_t LIST_MAX = 100000;
  std::vector<std::string> files;
  while (const dirent* entry = readdir(dir)) {
    size_t n = strlen(entry->d_name);
    if (n < 5 || strcmp(entry->d_name + n - 4, ".ply") != 0) continue;
    if (files.size() < LIST_MAX) files.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  int count = 0;
  for (const std::string& file : files) {
    char path[STORE_PATH_SIZE];
    if (!text_format(path, sizeof path, "data/players/%s", file.c_str())) continue;
    PlayerRecord record;
    record_defaults(&record, "");
    if (!record_load_file(&record, path)) continue;
    ++count;
    if (visit && !visit(record, path, ctx)) break;
  }
  return count;
}

bool record_exists(const char* name) {
  char path[STORE_PATH_SIZE];
  return name && record_path(name, "ply", path, sizeof path) && sys_file_exists(path);
}

int record_rename(const char* old_name, const char* new_name) {
  if (!old_name || !new_name || strlen(new_name) > PLAYER_NAME_MAX) return 0;
  PlayerRecord record;
  if (!record_load(&record, old_name)) return 0;
  // The record's own name line decides its path; the old path is the one we
  // were asked about.
  char old_path[STORE_PATH_SIZE];
  char new_path[STORE_PATH_SIZE];
  if (!record_path(old_name, "ply", old_path, sizeof old_path) ||
      !record_path(new_name, "ply", new_path, sizeof new_path)) {
    return 0;
  }
  // The table line carries the name as the record stored it, which may
  // differ in letter case from the name we were given.
  char stored_name[PLAYER_NAME_SIZE];
  text_copy(stored_name, sizeof stored_name, record.name);
  text_copy(record.name, sizeof record.name, new_name);
  if (!record_save(record)) return 0;
  if (strcmp(old_path, new_path) != 0) sys_remove_file(old_path);
  score_table_update(stored_name, record);
  return 1;
}

int record_move(const char* old_name, const char* new_name) {
  if (!old_name || !new_name || !new_name[0] || strlen(old_name) > PLAYER_NAME_MAX ||
      strlen(new_name) > PLAYER_NAME_MAX) {
    return 0;
  }
  char old_path[STORE_PATH_SIZE];
  char new_path[STORE_PATH_SIZE];
  if (!record_path(old_name, "ply", old_path, sizeof old_path) ||
      !record_path(new_name, "ply", new_path, sizeof new_path)) {
    return 0;
  }
  // Only a plain file is a record to move: a link planted in its place is
  // never read through.
  FileStatus st;
  if (!sys_lstat(old_path, &st) || st.is_link || st.is_dir) return 0;
  bool same_file = strcmp(old_path, new_path) == 0;
  if (!same_file && sys_lstat(new_path, &st)) return 0;  // that name is someone's
  PlayerRecord record;
  record_defaults(&record, old_name);
  if (!record_load_file(&record, old_path)) return 0;
  text_copy(record.name, sizeof record.name, new_name);
  char text[RECORD_TEXT_SIZE];
  if (!build_text(record, record.last_seen, text, sizeof text)) return 0;
  if (!file_replace(new_path, text)) return 0;
  if (!same_file && !sys_remove_file(old_path)) return 0;
  return 1;
}

int record_delete(const char* name) {
  char path[STORE_PATH_SIZE];
  if (!name || strlen(name) > PLAYER_NAME_MAX || !record_path(name, "ply", path, sizeof path)) {
    return 0;
  }
  FileStatus st;
  if (!sys_lstat(path, &st) || st.is_dir) return 0;
  // unlink removes a link itself, never what it points to.
  return unlink(path) == 0 ? 1 : 0;
}

int32_t store_today() { return sys_utc_today(); }

bool store_date_label(char* out, size_t size) { return sys_utc_today_label(out, size); }
