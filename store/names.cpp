// The name a caller plays under: chosen once per board between the BBS's
// alias and real name, remembered in data/names.dat ("real<TAB>chosen" lines,
// only ever appended; the last line for a real name counts, so a sysop can
// override a choice by adding a line).
//
// DESIGN
// The decision is made here; the question itself goes through NameChoiceUi,
// so this file draws nothing. Appending and the rename of a record played
// before the choice happen under the directory lock data/names.lock (100
// attempts 50 ms apart, broken after 60 s), and the file is read again under
// the lock, so two nodes choosing for the same caller agree. When the lock
// cannot be had, nothing is recorded or renamed: the caller plays this visit
// under the real name (or, when that belongs to someone else, under the
// candidate) and is asked again next time.
//
// A real name that another caller has chosen is that caller's: its record is
// never moved to this caller, and a suffixed name stays within the 40
// characters a record holds, so it stays distinct.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

constexpr int LOCK_ATTEMPTS = 100;
constexpr int LOCK_PAUSE_MS = 50;
constexpr int64_t LOCK_STALE_SECONDS = NAME_LOCK_STALE_SECONDS;
constexpr size_t NAMES_LINE_SIZE = 300;
constexpr const char* FALLBACK_NAME = "Player";

bool store_player_exists(void*, const char* name) { return record_exists(name); }

bool store_rename_player(void*, const char* old_name, const char* new_name) {
  return record_rename(old_name, new_name) == 1;
}

// The chosen name of this real name's last line, made safe like a BBS name (a
// sysop may have typed anything). Empty when there is none.
void recorded_choice(const char* real, char* out, size_t size) {
  char value[CHOSEN_NAME_SIZE];
  out[0] = '\0';
  if (names_lookup(real, value, sizeof value, nullptr, nullptr) == 1) name_clean(value, out, size);
}

bool write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Appends "real<TAB>chosen\n". A last line left without its line feed (a
// hand edit, or a crash) is ended first, so the new line stays a line.
bool append_choice(const char* real, const char* chosen) {
  char line[NAMES_LINE_SIZE];
  if (!text_format(line, sizeof line, "%s\t%s\n", real, chosen)) return false;
  // A link planted in the file's place is not followed.
  int fd = sys_open_plain(NAMES_PATH, O_RDWR | O_APPEND | O_CREAT, true, 0666);
  if (fd < 0) return false;
  bool ok = true;
  off_t end = lseek(fd, 0, SEEK_END);
  char last = '\n';
  if (end > 0 && pread(fd, &last, 1, end - 1) != 1) last = '\n';
  if (last != '\n') ok = write_all(fd, "\n", 1);
  if (ok) ok = write_all(fd, line, strlen(line));
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  return ok;
}

// "<real>-<user number>", the real name cut so the whole fits a record.
void suffixed_name(const char* real, unsigned user_number, char* out, size_t size) {
  char suffix[16];
  text_format(suffix, sizeof suffix, "-%u", user_number);
  char head[PLAYER_NAME_SIZE];
  text_cut(head, sizeof head, real, PLAYER_NAME_MAX - strlen(suffix));
  text_format(out, size, "%s%s", head, suffix);
}

// ---- the sysop's rewrites -------------------------------------------------------

// The whole file grows by one short line per caller; anything far larger is
// not ours to rewrite.
constexpr size_t NAMES_FILE_MAX = 64u * 1024 * 1024;

// One line of the file as it is on disk (its line feed left off), with the
// real name and the cleaned chosen name when it has a tab.
struct NamesFileLine {
  std::string text;
  std::string real;
  char chosen[PLAYER_NAME_SIZE];
  bool choice;  // a tab and a non-empty chosen name
};

// Reads the whole file without following a link at its name. 0 with no
// lines when there is no file; NAMES_UNREADABLE or NAMES_TOO_LARGE when it
// cannot be taken in.
int read_names_file(std::vector<NamesFileLine>* lines) {
  int fd = sys_open_plain(NAMES_PATH, O_RDONLY, true);
  if (fd < 0) return errno == ENOENT ? 0 : NAMES_UNREADABLE;
  std::string all;
  char buf[8192];
  int result = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = NAMES_UNREADABLE;
    else if (all.size() + static_cast<size_t>(n) > NAMES_FILE_MAX) result = NAMES_TOO_LARGE;
    if (n <= 0 || result != 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (result != 0) return result;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    NamesFileLine line;
    line.text.assign(all, at, end - at);
    // As the lookup reads it: the value ends at the first carriage return.
    std::string_view view(line.text);
    view = view.substr(0, view.find_first_of("\r"));
    size_t tab = view.find('\t');
    line.chosen[0] = '\0';
    line.choice = false;
    if (tab != std::string_view::npos) {
      line.real.assign(view.substr(0, tab));
      std::string value(view.substr(tab + 1));
      name_clean(value.c_str(), line.chosen, sizeof line.chosen);
      line.choice = line.chosen[0] != '\0';
    }
    lines->push_back(std::move(line));
    at = end + 1;
  }
  return 0;
}

bool write_names_file(const std::vector<NamesFileLine>& lines) {
  std::string text;
  for (const NamesFileLine& line : lines) {
    text += line.text;
    text += '\n';
  }
  return file_replace(NAMES_PATH, text.data(), text.size());
}

bool chooses(const NamesFileLine& line, const char* name) {
  return line.choice && ascii_equal_nocase(line.chosen, name);
}

// The rewrite of names_rename (new_name given) and names_forget (null).
int rewrite_choices(const char* name, const char* new_name) {
  if (!name || !name[0]) return NAMES_UNWRITABLE;
  if (!sys_make_dir("data")) return NAMES_UNWRITABLE;
  if (!sys_lock_take(NAMES_LOCK_PATH, LOCK_ATTEMPTS, LOCK_PAUSE_MS, LOCK_STALE_SECONDS)) {
    return NAMES_BUSY;
  }
  std::vector<NamesFileLine> lines;
  int changed = read_names_file(&lines);
  if (changed == 0) {
    // A forgotten choice must not bring back an earlier line of the same
    // caller: every line of a real name whose choice (its last line) was
    // this player goes.
    std::vector<std::string> callers;
    for (size_t i = 0; i < lines.size() && !new_name; ++i) {
      if (!lines[i].choice || !chooses(lines[i], name)) continue;
      bool last = true;
      for (size_t j = i + 1; j < lines.size(); ++j)
        if (lines[j].choice && lines[j].real == lines[i].real) last = false;
      if (last) callers.push_back(lines[i].real);
    }
    std::vector<NamesFileLine> kept;
    changed = 0;
    for (NamesFileLine& line : lines) {
      bool caller = false;
      for (const std::string& real : callers)
        if (line.choice && line.real == real) caller = true;
      if (!chooses(line, name) && !caller) {
        kept.push_back(std::move(line));
        continue;
      }
      ++changed;
      if (!new_name) continue;
      line.text = line.real + '\t' + new_name;
      kept.push_back(std::move(line));
    }
    // No caller chose the name: the player played under their own real
    // name (the choice was never recorded). A line for that real name keeps
    // them under the new one, and keeps the new name from being handed to a
    // caller who happens to bear it, unless the real name already has a
    // choice of its own.
    bool real_has_line = false;
    for (const NamesFileLine& line : kept) real_has_line |= line.choice && line.real == name;
    if (new_name && changed == 0 && !real_has_line) {
      NamesFileLine line;
      line.text = std::string(name) + '\t' + new_name;
      line.real = name;
      text_copy(line.chosen, sizeof line.chosen, new_name);
      line.choice = true;
      kept.push_back(std::move(line));
      changed = 1;
    }
    if (changed > 0 && !write_names_file(kept)) changed = NAMES_UNWRITABLE;
  }
  sys_lock_release(NAMES_LOCK_PATH);
  return changed;
}

}  // namespace

int names_rename(const char* old_name, const char* new_name) {
  if (!new_name || !new_name[0]) return NAMES_UNWRITABLE;
  return rewrite_choices(old_name, new_name);
}

int names_forget(const char* name) { return rewrite_choices(name, nullptr); }

int names_chosen(const char* name) {
  std::vector<NamesFileLine> lines;
  if (!name) return NAMES_UNREADABLE;
  int read = read_names_file(&lines);
  if (read != 0) return read;
  for (const NamesFileLine& line : lines)
    if (chooses(line, name)) return 1;
  return 0;
}

const char* names_failure_text(int code) {
  switch (code) {
    case NAMES_BUSY: return "is busy (another node holds data/names.lock)";
    case NAMES_TOO_LARGE: return "is larger than the 64 MiB the sysop's commands rewrite";
    case NAMES_UNREADABLE: return "cannot be read";
    default: return "cannot be replaced";
  }
}

NameChoiceHost name_choice_store_host(const char* program_name) {
  return NameChoiceHost{program_name, nullptr, store_player_exists, store_rename_player};
}

void name_clean(const char* in, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t limit = size - 1 < PLAYER_NAME_MAX ? size - 1 : PLAYER_NAME_MAX;
  size_t n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : "");
  while (*p == ' ') ++p;
  for (; *p && n < limit; ++p) {
    // Control characters would break lines and the screen; "|" and "=" mean
    // something to BBS colour codes and to our key=value files.
    if (*p < 32 || *p == 127 || *p == '|' || *p == '=') continue;
    out[n++] = static_cast<char>(*p);
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

bool names_walk(NamesLineVisit visit, void* ctx) {
  FILE* f = sys_fopen_plain(NAMES_PATH);
  if (!f) return false;
  char line[NAMES_LINE_SIZE];
  bool ended;
  int number = 0;
  while (read_line(f, line, sizeof line, &ended)) {
    bool too_long = !ended && strlen(line) == sizeof line - 1;
    cut_at_line_end(line);
    char* tab = strchr(line, '\t');
    if (tab) *tab = '\0';
    if (visit) visit(ctx, NamesLine{++number, line, tab ? tab + 1 : nullptr, too_long});
  }
  fclose(f);
  return true;
}

namespace {

struct Lookup {
  const char* real_name;
  char* value;
  size_t value_size;
  const char* candidate;
  bool* taken;
  int found = 0;
};

void lookup_line(void* ctx, const NamesLine& line) {
  auto* l = static_cast<Lookup*>(ctx);
  if (!line.chosen) return;
  if (strcmp(line.real, l->real_name) == 0) {
    // A chosen name that does not fit is no entry, rather than a cut one.
    if (l->value && strlen(line.chosen) < l->value_size) {
      text_copy(l->value, l->value_size, line.chosen);
      l->found = 1;
    }
  } else if (l->candidate && l->taken && ascii_equal_nocase(line.chosen, l->candidate)) {
    *l->taken = true;
  }
}

}  // namespace

int names_lookup(const char* real_name, char* value, size_t value_size, const char* candidate,
                 bool* taken) {
  if (value && value_size) value[0] = '\0';
  Lookup l{real_name, value, value_size, candidate, taken};
  if (!names_walk(lookup_line, &l)) return 0;
  return l.found;
}

bool names_lock_take() {
  return sys_make_dir("data") &&
         sys_lock_take(NAMES_LOCK_PATH, LOCK_ATTEMPTS, LOCK_PAUSE_MS, LOCK_STALE_SECONDS);
}

void names_lock_release() { sys_lock_release(NAMES_LOCK_PATH); }

bool name_choose(const NameChoiceHost& host, const NameChoiceUi* ui,
                 const NameChoiceCaller& caller, char* out, size_t size) {
  char real[PLAYER_NAME_SIZE];
  char alias[PLAYER_NAME_SIZE];
  name_clean(caller.real_name, real, sizeof real);
  name_clean(caller.alias, alias, sizeof alias);
  if (real[0] == '\0') text_copy(real, sizeof real, alias[0] ? alias : FALLBACK_NAME);

  sys_make_dir("data");

  // Asked before: the answer stands.
  char result[PLAYER_NAME_SIZE];
  recorded_choice(real, result, sizeof result);
  if (result[0]) return text_copy(out, size, result);

  char scratch[CHOSEN_NAME_SIZE];
  bool alias_taken = false;
  bool real_taken = false;
  names_lookup(real, scratch, sizeof scratch, alias, &alias_taken);
  names_lookup(real, scratch, sizeof scratch, real, &real_taken);

  char chosen[PLAYER_NAME_SIZE];
  bool may_suffix = false;  // the real name was picked without asking
  if (alias[0] == '\0' || ascii_equal_nocase(alias, real)) {
    text_copy(chosen, sizeof chosen, real);
    may_suffix = true;
  } else if (alias_taken || (host.player_exists && host.player_exists(host.ctx, alias))) {
    text_copy(chosen, sizeof chosen, real);
    may_suffix = true;
  } else if (real_taken) {
    text_copy(chosen, sizeof chosen, alias);
  } else {
    int answer = NAME_ANSWER_NONE;
    if (ui && ui->ask) answer = ui->ask(ui->ctx, host.program_name, alias, real);
    if (answer == NAME_ANSWER_ALIAS) {
      text_copy(chosen, sizeof chosen, alias);
    } else if (answer == NAME_ANSWER_REAL || answer == NAME_ANSWER_HANGUP) {
      // A caller who hangs up on the question has chosen the real name: it is
      // recorded like an answer, so the record made by the unwind is found
      // under the same name next time.
      text_copy(chosen, sizeof chosen, real);
    } else {
      // Nobody answered: play under the real name (free, as checked above)
      // and ask again on the next visit.
      return text_copy(out, size, real);
    }
  }
  if (may_suffix && real_taken) suffixed_name(real, caller.user_number, chosen, sizeof chosen);

  if (!names_lock_take()) {
    return text_copy(out, size, real_taken ? chosen : real);
  }
  recorded_choice(real, result, sizeof result);  // another node may have been quicker
  if (!result[0]) {
    text_copy(result, sizeof result, chosen);
    // The record moves only once the choice is on file: otherwise the next
    // visit would not find the choice, and the moved progress with it.
    if (append_choice(real, chosen) && strcmp(chosen, real) != 0 && !real_taken &&
        host.player_exists && host.rename_player && host.player_exists(host.ctx, real)) {
      host.rename_player(host.ctx, real, chosen);
    }
  }
  names_lock_release();
  return text_copy(out, size, result);
}
