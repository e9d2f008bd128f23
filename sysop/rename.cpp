// `kerluglint --rename "Old" "New"` and `kerluglint --delete "Name"`: a
// player's record, score-table line and remembered name choices changed
// together, safely while nodes play.
//
// DESIGN
// The player's session lock is held for the whole change, so no door starts
// a game for them in the middle (a rename holds the new name's lock too, so
// nobody starts playing under it either); a door already running for them
// keeps the lock and the command is refused. Each shared file is then
// rewritten whole under its own lock, one after the other: the score table
// first (the busiest lock: when it cannot be had nothing has changed yet),
// then the record or the name choices, undoing the earlier steps when a
// later one fails, so a refusal leaves every file as it was. Nothing is read
// or written through a link planted under data/.
#include <cstring>

#include "admin_local.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

const char RENAME_USAGE[] = "Usage: kerluglint --rename \"Old Name\" \"New Name\"\n";
const char DELETE_USAGE[] = "Usage: kerluglint --delete \"Player Name\"\n";

// The files these commands read and replace: none may be a link.
bool data_files_sound(FILE* err) {
  static const char* const PATHS[] = {"data/players", "data/scores.tsv", "data/names.dat"};
  for (const char* path : PATHS) {
    FileStatus st;
    if (!sys_lstat(path, &st)) continue;
    bool want_dir = strcmp(path, "data/players") == 0;
    if (st.is_link || st.is_dir != want_dir) {
      fprintf(err, "%s is %s; nothing changed (move it aside by hand)\n", path,
              st.is_link ? "a symbolic link" : want_dir ? "not a directory" : "a directory");
      return false;
    }
  }
  return true;
}

enum Lookup : int { PLAYER_FOUND = 0, PLAYER_UNKNOWN, PLAYER_NOT_A_RECORD };

// The stored name the sysop means: the text as typed, or, when no record has
// that name, as admin_typed_name reads it (the printed table's escapes, a
// UTF-8 terminal's letters). `path` receives the record's path.
int find_player(const char* typed, char* name, size_t size, char* path, size_t path_size) {
  char decoded[PLAYER_NAME_SIZE];
  const char* tries[2] = {typed, admin_typed_name(typed, decoded, sizeof decoded) ? decoded : nullptr};
  for (const char* candidate : tries) {
    if (!candidate || strlen(candidate) > PLAYER_NAME_MAX ||
        !record_path(candidate, "ply", path, path_size)) {
      continue;
    }
    FileStatus st;
    if (!sys_lstat(path, &st)) continue;
    text_copy(name, size, candidate);
    return st.is_link || st.is_dir ? PLAYER_NOT_A_RECORD : PLAYER_FOUND;
  }
  return PLAYER_UNKNOWN;
}

// Looks the player up and reports what stands in the way.
bool found(const char* typed, char* name, size_t size, char* path, size_t path_size, FILE* err) {
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(typed, shown, sizeof shown);
  switch (find_player(typed, name, size, path, path_size)) {
    case PLAYER_FOUND:
      return true;
    case PLAYER_NOT_A_RECORD:
      fprintf(err, "%s is not a plain record file; nothing changed (move it aside by hand)\n", path);
      return false;
    default:
      fprintf(err, "No player named \"%s\".\n", shown);
      return false;
  }
}

// The record found before the locks were taken is still a plain file.
bool still_there(const char* name, const char* path, FILE* err) {
  FileStatus st;
  if (sys_lstat(path, &st) && !st.is_link && !st.is_dir) return true;
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(name, shown, sizeof shown);
  fprintf(err, "The record of \"%s\" changed meanwhile; nothing changed.\n", shown);
  return false;
}

// The session locks this command holds; released whatever way it ends.
class PlayerLocks {
 public:
  ~PlayerLocks() {
    for (int i = count_; i-- > 0;) session_lock_release(&locks_[i]);
  }
  // Takes the lock of `name`; a refusal is explained on `err`, calling the
  // player `shown` (`wanted`: the name a rename would give, which nobody
  // plays under yet).
  bool take(const char* name, const char* shown, bool wanted, FILE* err) {
    if (count_ == 2) return false;
    if (session_lock_take(&locks_[count_], name)) {
      ++count_;
      return true;
    }
    char dir[STORE_PATH_SIZE];
    FileStatus st;
    if (record_path(name, "lock", dir, sizeof dir) && sys_lstat(dir, &st) &&
        (st.is_link || !st.is_dir)) {
      fprintf(err, "%s is not a lock directory; nothing changed (move it aside by hand)\n", dir);
    } else if (st.exists && wanted) {
      fprintf(err, "Someone is playing as \"%s\" right now; nothing changed.\n", shown);
    } else if (st.exists) {
      fprintf(err, "\"%s\" is playing right now; nothing changed. Try again once they have left.\n",
              shown);
    } else {
      fprintf(err, "Could not take the lock of \"%s\" in data/players; nothing changed.\n", shown);
    }
    return false;
  }

 private:
  SessionLock locks_[2];
  int count_ = 0;
};

// A record under the path of the name it holds (a copied or hand-edited file
// may hold another name: the game would save it elsewhere).
bool filed_rightly(const PlayerRecord& record, const char* path, FILE* err) {
  char own[STORE_PATH_SIZE];
  if (record_path(record.name, "ply", own, sizeof own) && strcmp(own, path) == 0) return true;
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(record.name, shown, sizeof shown);
  fprintf(err, "%s holds \"%s\", whose record belongs in another file; nothing changed (move it "
          "aside by hand)\n", path, shown);
  return false;
}

// The name a record holds, as the sysop's terminal shows it (the name the
// record was found by when it holds none).
void stored_name_shown(const char* name, const char* path, char* out, size_t size) {
  PlayerRecord record;
  record_defaults(&record, name);
  record_load_file(&record, path);
  admin_shown_name(record.name, out, size);
}

// A name the game's own name choice could have produced: what cleaning a
// BBS name leaves unchanged, not empty.
bool acceptable_name(const char* name) {
  char cleaned[PLAYER_NAME_SIZE];
  name_clean(name, cleaned, sizeof cleaned);
  return name[0] && strcmp(cleaned, name) == 0;
}

}  // namespace

int admin_rename(int argc, char** argv, FILE* out, FILE* err) {
  if (argc != 4 || !argv[2][0] || !argv[3][0]) {
    fputs(RENAME_USAGE, err);
    return 2;
  }
  // A name too long even to hold is left as typed: the check below refuses it.
  char new_typed[CHOSEN_NAME_SIZE];
  const char* new_name = admin_typed_name(argv[3], new_typed, sizeof new_typed) ? new_typed : argv[3];
  char new_shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(new_name, new_shown, sizeof new_shown);
  if (!acceptable_name(new_name)) {
    fprintf(err, "\"%s\" cannot be a player's name: 1-%zu characters, no control characters, "
            "\"|\" or \"=\", no leading or trailing spaces.\n", new_shown, PLAYER_NAME_MAX);
    return 2;
  }
  if (!data_files_sound(err)) return 1;
  char name[PLAYER_NAME_SIZE];
  char path[STORE_PATH_SIZE];
  if (!found(argv[2], name, sizeof name, path, sizeof path, err)) return 1;

  char new_path[STORE_PATH_SIZE];
  if (!record_path(new_name, "ply", new_path, sizeof new_path)) return 1;
  const bool same_player = strcmp(path, new_path) == 0;  // a change of letter case

  char old_shown[ADMIN_SHOWN_SIZE];
  stored_name_shown(name, path, old_shown, sizeof old_shown);
  PlayerLocks locks;
  if (!locks.take(name, old_shown, false, err)) return 1;
  if (!same_player && !locks.take(new_name, new_shown, true, err)) return 1;
  // Asked again under the locks: the player may have gone meanwhile.
  if (!still_there(name, path, err)) return 1;
  PlayerRecord record;
  record_defaults(&record, name);
  if (!record_load_file(&record, path)) {
    fprintf(err, "Could not read %s; nothing changed.\n", path);
    return 1;
  }
  if (!filed_rightly(record, path, err)) return 1;
  admin_shown_name(record.name, old_shown, sizeof old_shown);
  if (strcmp(record.name, new_name) == 0) {
    fprintf(out, "\"%s\" already has that name; nothing changed.\n", old_shown);
    return 0;
  }
  FileStatus st;
  if (!same_player && sys_lstat(new_path, &st)) {
    fprintf(err, "A player named \"%s\" already exists; nothing changed.\n", new_shown);
    return 1;
  }
  int chosen = same_player ? 0 : names_chosen(new_name);
  if (chosen < 0) {
    fprintf(err, "data/names.dat %s; nothing changed.\n", names_failure_text(chosen));
    return 1;
  }
  if (chosen > 0) {
    fprintf(err, "A caller has already chosen the name \"%s\" (data/names.dat); nothing changed.\n",
            new_shown);
    return 1;
  }

  PlayerRecord moved = record;
  text_copy(moved.name, sizeof moved.name, new_name);
  if (!score_table_replace(name, &moved)) {
    fputs("The score table (data/scores.tsv) is busy or cannot be replaced; nothing changed.\n", err);
    return 1;
  }
  if (!record_move(name, new_name)) {
    bool undone = score_table_replace(new_name, &record);
    fprintf(err, "Could not write the record of \"%s\"; %s\n", new_shown,
            undone ? "nothing changed." : "its score line now reads the new name.");
    return 1;
  }
  int choices = names_rename(record.name, new_name);
  if (choices < 0) {
    // Back under the name as the record held it, letter case and all.
    bool undone = record_move(new_name, record.name) && score_table_replace(new_name, &record);
    fprintf(err, "data/names.dat %s; %s\n", names_failure_text(choices),
            undone ? "nothing changed." : "the record could not be moved back.");
    return 1;
  }
  fprintf(out, "Renamed \"%s\" to \"%s\" (record, score table, %d name choice%s).\n", old_shown,
          new_shown, choices, choices == 1 ? "" : "s");
  return 0;
}

int admin_delete(int argc, char** argv, FILE* out, FILE* err) {
  if (argc != 3 || !argv[2][0]) {
    fputs(DELETE_USAGE, err);
    return 2;
  }
  if (!data_files_sound(err)) return 1;
  char name[PLAYER_NAME_SIZE];
  char path[STORE_PATH_SIZE];
  if (!found(argv[2], name, sizeof name, path, sizeof path, err)) return 1;
  char shown[ADMIN_SHOWN_SIZE];
  stored_name_shown(name, path, shown, sizeof shown);
  PlayerLocks locks;
  if (!locks.take(name, shown, false, err)) return 1;
  if (!still_there(name, path, err)) return 1;
  PlayerRecord record;
  record_defaults(&record, name);
  bool readable = record_load_file(&record, path) == 1;
  if (readable && !filed_rightly(record, path, err)) return 1;
  admin_shown_name(record.name, shown, sizeof shown);

  if (!score_table_replace(name, nullptr)) {
    fputs("The score table (data/scores.tsv) is busy or cannot be replaced; nothing changed.\n", err);
    return 1;
  }
  int choices = names_forget(name);
  if (choices < 0) {
    bool undone = !readable || score_table_replace(name, &record);
    fprintf(err, "data/names.dat %s; %s\n", names_failure_text(choices),
            undone ? "nothing changed." : "the player's score line is gone.");
    return 1;
  }
  if (!record_delete(name)) {
    fprintf(err, "Could not remove %s; its score line and name choices are gone.\n", path);
    return 1;
  }
  fprintf(out, "Deleted \"%s\" (record, score line, %d name choice%s).\n", shown, choices,
          choices == 1 ? "" : "s");
  return 0;
}

int sysop_rename(int argc, char** argv) { return admin_rename(argc, argv, stdout, stderr); }
int sysop_delete(int argc, char** argv) { return admin_delete(argc, argv, stdout, stderr); }
