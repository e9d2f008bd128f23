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
//
// A command killed between its steps (SIGKILL, Ctrl-C, power) must not leave
// a score line under the new name with no record, or a record moved without
// its name choices. Before its first change it writes its intent,
// data/admin.intent (its process, the command and both names); each step
// can be done again with the same result, and a step already done can be
// told from the files, so the next changing command, --check --repair or a
// caller's door that finds the intent of an ended run finishes the command
// under the same locks. Only then is the intent removed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin_local.h"
#include "sys.h"
#include "check_local.h"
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

struct AdminIntent {
  int64_t pid = 0;
  std::string op;  // "rename" or "delete"
  std::string name;
  std::string new_name;
};

bool write_admin_intent(const char* op, const char* name, const char* new_name) {
  if (strchr(name, '\n') || strchr(new_name, '\n')) return false;
  std::string text = "pid=" + std::to_string(sys_pid()) + "\nop=" + op + "\nname=" + name +
                     "\nnew=" + new_name + "\n";
  return file_replace(ADMIN_INTENT_PATH, text.c_str(), text.size());
}

// 1 read, 0 none, -1 present but unreadable or damaged.
int read_admin_intent(AdminIntent* intent) {
  int fd = open(ADMIN_INTENT_PATH, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    if (strncmp(line, "pid=", 4) == 0) intent->pid = atoll(line + 4);
    if (strncmp(line, "op=", 3) == 0) intent->op = line + 3;
    if (strncmp(line, "name=", 5) == 0) intent->name = line + 5;
    if (strncmp(line, "new=", 4) == 0) intent->new_name = line + 4;
  }
  bool rename = intent->op == "rename" && !intent->new_name.empty();
  if (intent->pid <= 0 || intent->name.empty() || intent->name.size() > PLAYER_NAME_MAX ||
      intent->new_name.size() > PLAYER_NAME_MAX || !(rename || intent->op == "delete")) {
    return -1;
  }
  return 1;
}

// The intent is gone once the command is whole (done, or undone).
void clear_admin_intent() { sys_remove_file(ADMIN_INTENT_PATH); }

bool exists(const char* path) {
  FileStatus st;
  return sys_lstat(path, &st);
}

// The rest of a rename, from whatever step it had reached.
bool finish_rename(const char* old_name, const char* new_name) {
  char old_path[STORE_PATH_SIZE], new_path[STORE_PATH_SIZE];
  if (!record_path(old_name, "ply", old_path, sizeof old_path) ||
      !record_path(new_name, "ply", new_path, sizeof new_path)) {
    return false;
  }
  bool same = strcmp(old_path, new_path) == 0;
  PlayerRecord record;
  record_defaults(&record, old_name);
  bool moved;
  if (same) {
    record_load_file(&record, old_path);
    moved = strcmp(record.name, new_name) == 0;
  } else {
    moved = exists(new_path) && !exists(old_path);
    record_load_file(&record, moved ? new_path : old_path);
  }
  PlayerRecord target = record;
  text_copy(target.name, sizeof target.name, new_name);
  bool ok = score_table_replace(old_name, &target);
  if (ok && !moved && exists(old_path)) ok = record_move(old_name, new_name) == 1;
  // Nobody else may have chosen the new name (the command checked), so a
  // choice of it means this step was done.
  if (ok && (same || names_chosen(new_name) <= 0)) ok = names_rename(old_name, new_name) >= 0;
  return ok;
}

bool finish_delete(const char* name) {
  char path[STORE_PATH_SIZE];
  if (!record_path(name, "ply", path, sizeof path)) return false;
  return score_table_replace(name, nullptr) && names_forget(name) >= 0 &&
         (record_delete(name) == 1 || !exists(path));
}

}  // namespace

int admin_intent_state(int64_t* pid) {
  AdminIntent intent;
  int got = read_admin_intent(&intent);
  if (pid) *pid = intent.pid;
  if (got <= 0) return got;
  return intent.pid == sys_pid() || sys_process_alive(intent.pid) ? 1 : 2;
}

int admin_resume(FILE* out, FILE* err) {
  AdminIntent intent;
  int got = read_admin_intent(&intent);
  if (got == 0) return 0;
  if (got < 0) {
    fprintf(err, "%s is damaged or cannot be read; remove it by hand.\n", ADMIN_INTENT_PATH);
    return 1;
  }
  if (intent.pid == sys_pid() || sys_process_alive(intent.pid)) return 0;
  char shown[ADMIN_SHOWN_SIZE], new_shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(intent.name.c_str(), shown, sizeof shown);
  admin_shown_name(intent.new_name.c_str(), new_shown, sizeof new_shown);
  bool rename = intent.op == "rename";
  PlayerLocks locks;
  char a[STORE_PATH_SIZE], b[STORE_PATH_SIZE];
  record_path(intent.name.c_str(), "lock", a, sizeof a);
  bool two = rename && record_path(intent.new_name.c_str(), "lock", b, sizeof b) && strcmp(a, b) != 0;
  if (!locks.take(intent.name.c_str(), shown, false, err) ||
      (two && !locks.take(intent.new_name.c_str(), new_shown, true, err))) {
    fprintf(err, "The %s that process %lld began is not finished yet; try again shortly.\n",
            intent.op.c_str(), static_cast<long long>(intent.pid));
    return 1;
  }
  bool ok = rename ? finish_rename(intent.name.c_str(), intent.new_name.c_str())
                   : finish_delete(intent.name.c_str());
  if (!ok) {
    fprintf(err, "Could not finish the %s of \"%s\" that process %lld began; it is tried again "
            "by the next command.\n", intent.op.c_str(), shown,
            static_cast<long long>(intent.pid));
    return 1;
  }
  clear_admin_intent();
  if (rename) {
    fprintf(out, "Finished renaming \"%s\" to \"%s\" (begun by process %lld).\n", shown,
            new_shown, static_cast<long long>(intent.pid));
  } else {
    fprintf(out, "Finished deleting \"%s\" (begun by process %lld).\n", shown,
            static_cast<long long>(intent.pid));
  }
  return 0;
}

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

  if (!write_admin_intent("rename", record.name, new_name)) {
    fprintf(err, "Could not write %s; nothing changed.\n", ADMIN_INTENT_PATH);
    return 1;
  }
  sysop_step();
  PlayerRecord moved = record;
  text_copy(moved.name, sizeof moved.name, new_name);
  if (!score_table_replace(name, &moved)) {
    clear_admin_intent();
    fputs("The score table (data/scores.tsv) is busy or cannot be replaced; nothing changed.\n", err);
    return 1;
  }
  sysop_step();
  if (!record_move(name, new_name)) {
    bool undone = score_table_replace(new_name, &record);
    if (undone) clear_admin_intent();
    fprintf(err, "Could not write the record of \"%s\"; %s\n", new_shown,
            undone ? "nothing changed." : "the next command finishes the rename.");
    return 1;
  }
  sysop_step();
  int choices = names_rename(record.name, new_name);
  if (choices < 0) {
    // Back under the name as the record held it, letter case and all.
    bool undone = record_move(new_name, record.name) && score_table_replace(new_name, &record);
    if (undone) clear_admin_intent();
    fprintf(err, "data/names.dat %s; %s\n", names_failure_text(choices),
            undone ? "nothing changed." : "the next command finishes the rename.");
    return 1;
  }
  sysop_step();
  clear_admin_intent();
  sysop_step();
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

  if (!write_admin_intent("delete", name, "")) {
    fprintf(err, "Could not write %s; nothing changed.\n", ADMIN_INTENT_PATH);
    return 1;
  }
  sysop_step();
  if (!score_table_replace(name, nullptr)) {
    clear_admin_intent();
    fputs("The score table (data/scores.tsv) is busy or cannot be replaced; nothing changed.\n", err);
    return 1;
  }
  sysop_step();
  int choices = names_forget(name);
  if (choices < 0) {
    bool undone = !readable || score_table_replace(name, &record);
    if (undone) clear_admin_intent();
    fprintf(err, "data/names.dat %s; %s\n", names_failure_text(choices),
            undone ? "nothing changed." : "the next command finishes the delete.");
    return 1;
  }
  sysop_step();
  if (!record_delete(name)) {
    fprintf(err, "Could not remove %s; the next command finishes the delete.\n", path);
    return 1;
  }
  sysop_step();
  clear_admin_intent();
  sysop_step();
  fprintf(out, "Deleted \"%s\" (record, score line, %d name choice%s).\n", shown, choices,
          choices == 1 ? "" : "s");
  return 0;
}

int sysop_rename(int argc, char** argv) { return admin_rename(argc, argv, stdout, stderr); }
int sysop_delete(int argc, char** argv) { return admin_delete(argc, argv, stdout, stderr); }
