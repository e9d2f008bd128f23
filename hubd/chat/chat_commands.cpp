// A lobby message: flood control, then a public line or one of the slash
// commands. Answers are private lines that begin with a space.
#include <algorithm>

#include "chat_local.h"
#include "store/store.h"

namespace {

// Only ASCII letters change and each byte stays in place, so the result is as long as the input.
// find_named and find_on_board rely on that: an offset found in the lowered text also cuts the
// original text.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Only spaces are removed, not tabs or other white space. A string of nothing but spaces becomes
// empty, which the commands read as "no text given".
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string me(const ChatTx& tx) {
  return chat_display_name(tx.req->player) + " @ " + tx.req->board;
}
std::string label(const Named& n) { return chat_display_name(n.player) + " @ " + n.board; }

// The leading space marks the line as the lobby's answer. The two DM lines in cmd_msg go without
// it, since they carry a caller's words.
bool answer(ChatTx& tx, const std::string& text) { return tx.private_lines(" " + text); }

// ---- naming a caller -----------------------------------------------------------

enum class Found { None, One, Many };

// Does `args` begin with `label` (case-blind), followed by a space or its end?
bool begins_with(const std::string& args_lower, const std::string& label_lower) {
  if (label_lower.empty() || args_lower.compare(0, label_lower.size(), label_lower) != 0)
    return false;
  // The character after the label must be a space or the end, so "bob" fits "bob hi" but not
  // "bobby hi" or "bob@moon hi". Without this check a short name would match the start of every
  // longer one.
  return args_lower.size() == label_lower.size() || args_lower[label_lower.size()] == ' ';
}

// The caller `args` names first: "Name@Board", "Name @ Board" or just "Name"
// (then it must be one caller); the longest name that fits wins, so "Bob
// Smith" is not taken for "Bob". `used` gets the characters of the name.
Found find_named(const std::vector<Named>& candidates, const std::string& args, const Named** found,
                 size_t* used) {
  // Both sides are lowered once here and compared as plain bytes. `*found` and `*used` are written
  // only on a match, so a caller must set them beforehand and must not follow `*found` after None.
  const std::string a = lower(args);
  size_t best = 0;
  bool best_has_board = false;
  std::vector<const Named*> hits;
  for (const Named& n : candidates) {
    const std::string p = lower(n.player), b = lower(n.board);
    // The bare name comes last because it also fits "Ann @ Moon hi", where the full form must
    // count. The two forms with a board cannot both fit, as the name is followed by "@" in one and
    // by a space in the other.
    for (const std::string& l : {p + "@" + b, p + " @ " + b, p}) {
      if (!begins_with(a, l)) continue;
      const bool has_board = l.size() != p.size();
      // A longer match throws out all shorter ones. With Ann on Moon and on Star, "Ann @ Moon hi"
      // gives 10 characters for the first and 3 for the second, so the result is One. "Ann hi"
      // gives 3 for both, so both stay and the result is Many.
      if (l.size() > best) {
        best = l.size();
        best_has_board = has_board;
        hits.assign(1, &n);
      } else if (l.size() == best && !has_board && !best_has_board &&
                 std::find(hits.begin(), hits.end(), &n) == hits.end()) {
        hits.push_back(&n);
      }
      break;  // the longest form of this candidate counted
    }
  }
  // With Many, `*found` is still set to the first hit, which the commands use to spell the name in
  // their answer. The pointer leads into `candidates`, so that vector must outlive it and stay
  // unchanged.
  if (hits.empty()) return Found::None;
  *found = hits[0];
  *used = best;
  return hits.size() == 1 ? Found::One : Found::Many;
}

// The first word of `args`, for answers that name what was not found.
std::string first_words(const std::string& args) {
  // Without a space, find returns npos and the whole string is taken. The cut to 32 bytes keeps a
  // long argument from being echoed back in full.
  std::string w = args.substr(0, args.find(' '));
  return w.substr(0, 32);
}

// ---- the caller's own state ------------------------------------------------------

struct Voice {
  int64_t flood_at = 0;  // when the caller's allowance is used up (GCRA)
  std::string last_text;
  int64_t last_text_at = 0;
};

// A caller without a row keeps the defaults of Voice: flood_at 0 lies in the past, so the full
// burst is free. False means a database failure, not a missing row.
bool load_voice(ChatTx& tx, Voice* v) {
  DbRows rows;
  if (!tx.db->exec("SELECT flood_at, last_text, last_text_at FROM chat_callers"
                   " WHERE board_id = ? AND caller = ?",
                   {tx.req->board_id, tx.req->caller}, &rows, &tx.err))
    return false;
  if (!rows.empty()) *v = {rows[0].int_at(0), rows[0].text(1), rows[0].int_at(2)};
  return true;
}

// This is an UPDATE, so the caller's row must already exist; chat_q_upsert_caller is what inserts
// it.
bool save_flood(ChatTx& tx, int64_t flood_at) {
  return tx.db->exec("UPDATE chat_callers SET flood_at = ? WHERE board_id = ? AND caller = ?",
                     {flood_at, tx.req->board_id, tx.req->caller}, nullptr, &tx.err);
}

// Only say_public calls this, so private messages, mail and the other commands do not count for
// the repeat rule.
bool save_said(ChatTx& tx, const std::string& text) {
  return tx.db->exec(
      "UPDATE chat_callers SET last_text = ?, last_text_at = ?"
      " WHERE board_id = ? AND caller = ?",
      {text, tx.now_ms, tx.req->board_id, tx.req->caller}, nullptr, &tx.err);
}

// Minutes of mute left (0: not muted); -1 on a database failure.
int64_t muted_minutes(ChatTx& tx) {
  DbRows rows;
  if (!tx.db->exec("SELECT until_at FROM chat_mutes WHERE board_id = ? AND player_key = ?"
                   " AND until_at > ?",
                   {tx.req->board_id, name_key(tx.req->player), tx.now_ms}, &rows, &tx.err))
    return -1;
  if (rows.empty()) return 0;
  // Rounds up to whole minutes: 1 ms left gives 1, 60000 ms gives 1 and 60001 ms gives 2. As the
  // query returns only mutes that end after now, a muted caller never gets 0 here, which would
  // read as not muted.
  return (rows[0].int_at(0) - tx.now_ms + 59999) / 60000;
}

bool load_words(ChatTx& tx, std::vector<std::string>* words) {
  std::string text;
  // An unset list comes back as an empty string and is no failure. What chat_parse_words puts in
  // `bad` is not used here.
  if (!chat_q_setting(tx, "words", &text)) return false;
  std::string bad;
  chat_parse_words(text, words, &bad);
  return true;
}

// Said aloud: the repeat rule, the word list, then the line itself.
bool say_public(ChatTx& tx, const Voice& voice, const std::string& raw, const std::string& line) {
  // The comparison is on the text as typed, before the word list, and `raw` for an action includes
  // "/me ", so "waves" and "/me waves" are different lines. A dropped repeat does not renew
  // last_text_at: the 30 seconds run from the last line that was accepted.
  if (raw == voice.last_text && tx.now_ms - voice.last_text_at < CHAT_REPEAT_MS)
    return answer(tx, "Dropped: you said that less than 30 seconds ago.");
  if (!save_said(tx, raw)) return false;
  // Board 0 with an empty session addresses everyone. The sender's board and caller go along
  // because chat_q_lines needs them to hide the line from those who ignore the sender.
  return chat_q_add_lines(tx, line, 0, "", tx.req->board_id, tx.req->caller);
}

// ---- the commands ---------------------------------------------------------------------

struct CommandCall {
  ChatTx& tx;
  const Voice& voice;
  const std::string& args;
  const std::vector<std::string>& words;
};

bool cmd_help(CommandCall& c) {
  // The text is written by hand and not built from COMMANDS, so a new command needs an entry in
  // both places.
  static const char* const lines[] = {
      "Lobby commands:",
      "/who  who is here            /me ACTION  an action",
      "/msg NAME[@BBS] TEXT  a private message to a caller here",
      "/mail NAME[@BBS] TEXT  mail for a caller who is not here (kept 30 days)",
      "/away [REASON]  /back  mark yourself away, and back",
      "/ignore NAME[@BBS]  /unignore NAME[@BBS]  hide a caller's lines, or not",
      "/top  today's Daily Glint top 3      /motd  the message of the day",
      "/quit (or Esc) goes back to the game.",
  };
  for (const char* l : lines)
    if (!answer(c.tx, l)) return false;
  return true;
}

bool cmd_who(CommandCall& c) {
  std::vector<ChatWho> who;
  if (!chat_who(*c.tx.db, c.tx.now_ms, &who, &c.tx.err)) return false;
  // The heading counts everyone, including those the loop below leaves out.
  if (!answer(c.tx,
              std::to_string(who.size()) + (who.size() == 1 ? " caller" : " callers") + " here:"))
    return false;
  int shown = 0;
  for (const ChatWho& w : who) {
    // The counter is compared before it is raised, so exactly CHAT_WHO_MAX callers are listed
    // before the closing line. Were the limit 20, 23 callers would give 20 lines and "... and 3
    // more."
    if (shown++ == CHAT_WHO_MAX) {
      return answer(c.tx, "... and " + std::to_string(who.size() - CHAT_WHO_MAX) + " more.");
    }
    std::string line = chat_display_name(w.player) + " @ " + w.board + " - " +
                       (w.location == "chat" ? "in the lobby" : "playing");
    if (!w.away.empty()) line += " (away: " + w.away + ")";
    if (!answer(c.tx, line)) return false;
  }
  return true;
}

bool cmd_me(CommandCall& c) {
  if (c.args.empty()) return answer(c.tx, "Usage: /me ACTION");
  return say_public(c.tx, c.voice, "/me " + c.args,
                    "* " + me(c.tx) + " " + chat_censor(c.args, c.words));
}

bool cmd_msg(CommandCall& c) {
  ChatTx& tx = c.tx;
  std::vector<Named> here;
  if (!chat_q_present_named(tx, &here)) return false;
  const Named* to = nullptr;
  size_t used = 0;
  const Found f = find_named(here, c.args, &to, &used);
  // On None nothing was cut off, so the text is set to empty instead of taking all of `args` for
  // the message. Otherwise `used` ends right behind the name and trim removes the gap.
  const std::string text = trim(f == Found::None ? "" : c.args.substr(used));
  // The usage check comes before the Many check, so a bare ambiguous name gets the usage line.
  // From here on `to` may be followed only after None has been answered.
  if (c.args.empty() || (f != Found::None && text.empty()))
    return answer(tx, "Usage: /msg NAME[@BBS] TEXT");
  if (f == Found::None)
    return answer(tx, first_words(c.args) + " isn't here. /mail NAME@BBS TEXT keeps a message.");
  if (f == Found::Many)
    return answer(tx,
                  to->player + " is on more than one BBS: use /msg " + to->player + "@BBS TEXT");
  const std::string said = chat_censor(text, c.words);
  // A caller may have several sessions open, and lines are addressed to one session, so each gets
  // its own copy. The sender is stored with them: a recipient who ignores the sender does not see
  // the message, and the sender is not told.
  for (const std::string& session : to->sessions)
    if (!chat_q_add_lines(tx, "[DM from " + me(tx) + "]: " + said, to->board_id, session,
                          tx.req->board_id, tx.req->caller))
      return false;
  if (!tx.private_lines("[DM to " + label(*to) + "]: " + said)) return false;
  if (!to->away.empty() && !answer(tx, label(*to) + " is away: " + to->away)) return false;
  return true;
}

// "Name@Board" for any enrolled board, also for a caller the lobby never saw.
Found find_on_board(ChatTx& tx, const std::string& args, Named* out, size_t* used) {
  // A failed read is not visible in the result, which is then None just as for an unknown board.
  // cmd_mail therefore looks at tx.err after the call.
  std::vector<BoardRecord> boards = store_list_boards(*tx.db, &tx.err);
  size_t best = 0;
  // Every "@" is tried as the separator, since a name or a board name may itself contain one.
  for (size_t at = args.find('@'); at != std::string::npos; at = args.find('@', at + 1)) {
    const std::string name = trim(args.substr(0, at));
    const std::string rest = lower(args.substr(at + 1));
    const size_t skip = rest.find_first_not_of(' ');
    if (name.empty() || skip == std::string::npos) continue;
    for (const BoardRecord& b : boards) {
      if (!begins_with(rest.substr(skip), lower(b.name))) continue;
      // The length counts from the start of `args`, including the skipped spaces. For "Bob @ Moon
      // Base hi" the "@" is at 4, one space is skipped and the board has 9 letters: 4 + 1 + 1 + 9
      // = 15, the space before "hi". A board called "Moon" would give only 10, so the longer name
      // wins.
      const size_t len = at + 1 + skip + b.name.size();
      if (len > best) {
        best = len;
        *out = Named{b.id, "", name, b.name, {}, ""};
      }
    }
  }
  *used = best;
  return best ? Found::One : Found::None;
}

bool cmd_mail(CommandCall& c) {
  ChatTx& tx = c.tx;
  std::vector<Named> known, here;
  if (!chat_q_known_named(tx, &known) || !chat_q_present_named(tx, &here)) return false;
  const Named* hit = nullptr;
  Named to;
  size_t used = 0;
  Found f = find_named(known, c.args, &hit, &used);
  // A copy, not the pointer, because the explicit name below may replace it.
  if (f != Found::None) to = *hit;
  Named explicit_to;
  size_t explicit_used = 0;
  // The explicit form wins only if it covers more text. If Bob is known on Star only, "Bob @ Moon
  // hi" matches him by 3 characters, but the explicit form covers 10, so the mail goes to Moon. At
  // equal length the known caller stays, with the name as it was stored.
  if (find_on_board(tx, c.args, &explicit_to, &explicit_used) == Found::One &&
      explicit_used > used) {
    to = explicit_to;
    used = explicit_used;
    f = Found::One;
  }
  // find_on_board cannot report a failure itself; without this check a failed board list would be
  // answered as an unknown caller.
  if (tx.err.kind != DbErrorKind::None) return false;
  const std::string text = trim(f == Found::None ? "" : c.args.substr(used));
  if (c.args.empty() || (f != Found::None && text.empty()))
    return answer(tx, "Usage: /mail NAME[@BBS] TEXT");
  if (f == Found::None)
    return answer(tx, "No caller " + first_words(c.args) + " known here: use /mail NAME@BBS TEXT");
  if (f == Found::Many)
    return answer(tx, to.player + " is on more than one BBS: use /mail " + to.player + "@BBS TEXT");
  // Compared by name_key and not by caller id, because an explicit address has no caller id. The
  // mail is stored under the same key.
  for (const Named& n : here)
    if (n.board_id == to.board_id && name_key(n.player) == name_key(to.player))
      return answer(tx, label(n) + " is here: use /msg.");
  DbRows rows;
  if (!tx.db->exec("SELECT COUNT(*) FROM chat_mail WHERE to_board = ? AND to_key = ?",
                   {to.board_id, name_key(to.player)}, &rows, &tx.err))
    return false;
  // The limit is per recipient and counts mail from all senders together.
  if (!rows.empty() && rows[0].int_at(0) >= CHAT_MAILBOX_MAX)
    return answer(tx, label(to) + "'s mailbox is full.");
  if (!tx.db->exec("INSERT INTO chat_mail (to_board, to_key, from_label, from_board, from_caller,"
                   " text, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {to.board_id, name_key(to.player), me(tx), tx.req->board_id, tx.req->caller,
                    chat_censor(text, c.words), tx.now_ms},
                   nullptr, &tx.err))
    return false;
  return answer(tx, "Mail for " + label(to) + " is kept for their next visit.");
}

// Applies to all present sessions of the caller. An empty note means "not away", which is how
// cmd_back clears it.
bool set_away(ChatTx& tx, const std::string& away) {
  return tx.db->exec(
      "UPDATE chat_sessions SET away = ? WHERE board_id = ? AND caller = ?"
      " AND present = 1",
      {away, tx.req->board_id, tx.req->caller}, nullptr, &tx.err);
}

bool cmd_away(CommandCall& c) {
  // Without a reason the note becomes "away", because an empty one would mean not away. The cut at
  // 60 bytes comes before the word list is applied.
  const std::string reason = chat_censor(c.args.empty() ? "away" : c.args.substr(0, 60), c.words);
  if (!set_away(c.tx, reason)) return false;
  return answer(c.tx, "You are marked away (" + reason + "). /back when you return.");
}

bool cmd_back(CommandCall& c) {
  if (!set_away(c.tx, "")) return false;
  return answer(c.tx, "Welcome back.");
}

bool load_ignores(ChatTx& tx, std::vector<Named>* out) {
  DbRows rows;
  // The left join keeps entries whose board no longer exists, so they are still listed as
  // "(gone)", can be removed and count towards the limit.
  if (!tx.db->exec("SELECT i.target_board, COALESCE(b.name, '(gone)'), i.target_caller, i.player"
                   " FROM chat_ignores i LEFT JOIN boards b ON b.id = i.target_board"
                   " WHERE i.board_id = ? AND i.caller = ? ORDER BY i.player",
                   {tx.req->board_id, tx.req->caller}, &rows, &tx.err))
    return false;
  for (const DbRow& r : rows)
    out->push_back({r.int_at(0), r.text(2), r.text(3), r.text(1), {}, ""});
  return true;
}

bool cmd_ignore(CommandCall& c) {
  ChatTx& tx = c.tx;
  std::vector<Named> ignored;
  if (!load_ignores(tx, &ignored)) return false;
  if (c.args.empty()) {
    if (ignored.empty()) return answer(tx, "You ignore nobody. /ignore NAME[@BBS] hides a caller.");
    std::string list = "You ignore:";
    for (size_t i = 0; i < ignored.size(); ++i) list += (i ? ", " : " ") + label(ignored[i]);
    return answer(tx, list);
  }
  std::vector<Named> known;
  if (!chat_q_known_named(tx, &known)) return false;
  const Named* who = nullptr;
  size_t used = 0;
  const Found f = find_named(known, c.args, &who, &used);
  // Nothing may follow the name. If only "Bob" is known, "Bob Smith" matches 3 characters and
  // leaves " Smith", and the request is refused instead of hiding Bob.
  if (f == Found::None || trim(c.args.substr(used)) != "")
    return answer(tx, "No caller " + first_words(c.args) + " known here.");
  if (f == Found::Many)
    return answer(tx,
                  who->player + " is on more than one BBS: use /ignore " + who->player + "@BBS");
  // Caller ids are compared together with the board, as the same id may occur on another board.
  if (who->board_id == tx.req->board_id && who->caller == tx.req->caller)
    return answer(tx, "You cannot ignore yourself.");
  if (static_cast<int64_t>(ignored.size()) >= CHAT_IGNORE_MAX)
    return answer(tx, "Your ignore list is full.");
  // Ignoring the same caller twice hits the conflict clause: no second row, and the answer is the
  // same. The player name is stored as it is now and is what /ignore lists and /unignore matches
  // later.
  if (!tx.db->exec(
          "INSERT INTO chat_ignores (board_id, caller, target_board, target_caller, player)"
          " VALUES (?, ?, ?, ?, ?) ON CONFLICT (board_id, caller, target_board,"
          " target_caller) DO NOTHING",
          {tx.req->board_id, tx.req->caller, who->board_id, who->caller, who->player}, nullptr,
          &tx.err))
    return false;
  return answer(tx, "You no longer see lines from " + label(*who) + ".");
}

bool cmd_unignore(CommandCall& c) {
  ChatTx& tx = c.tx;
  std::vector<Named> ignored;
  if (!load_ignores(tx, &ignored)) return false;
  const Named* who = nullptr;
  size_t used = 0;
  // Searches the caller's own list and not the known callers, so an entry can be removed even when
  // its target is no longer known or has changed names.
  const Found f = find_named(ignored, c.args, &who, &used);
  if (c.args.empty()) return answer(tx, "Usage: /unignore NAME[@BBS]");
  if (f == Found::None) return answer(tx, "You don't ignore " + first_words(c.args) + ".");
  if (f == Found::Many)
    return answer(tx,
                  who->player + " is on more than one BBS: use /unignore " + who->player + "@BBS");
  if (!tx.db->exec("DELETE FROM chat_ignores WHERE board_id = ? AND caller = ? AND target_board = ?"
                   " AND target_caller = ?",
                   {tx.req->board_id, tx.req->caller, who->board_id, who->caller}, nullptr,
                   &tx.err))
    return false;
  return answer(tx, "You see lines from " + label(*who) + " again.");
}

bool cmd_top(CommandCall& c) {
  ChatTx& tx = c.tx;
  const int64_t season = store_season(*tx.db, &tx.err);
  std::vector<RankedRow> rows;
  // A negative season is the failure sign of store_season and ends the command before the scores
  // are read.
  if (season < 0 || !store_leaderboard(*tx.db, season, tx.req->game, "daily",
                                       chat_utc_day(tx.now_ms), 3, &rows, &tx.err))
    return false;
  if (rows.empty()) return answer(tx, "No Daily Glint scores yet today.");
  // The heading counts the rows that came back, so with two scores today it says "top 2".
  if (!answer(tx, "Today's Daily Glint top " + std::to_string(rows.size()) + ":")) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!answer(tx, std::to_string(i + 1) + ". " + chat_display_name(rows[i].player) + " @ " +
                        rows[i].bbs + "  " + std::to_string(rows[i].score)))
      return false;
  return true;
}

bool cmd_motd(CommandCall& c) {
  std::string motd;
  if (!chat_q_setting(c.tx, "motd", &motd)) return false;
  return answer(c.tx,
                motd.empty() ? "There is no message of the day." : "Message of the day: " + motd);
}

struct CommandDef {
  const char* name;
  bool (*run)(CommandCall&);
  // This covers more than chat lines: "away" is marked because its reason is shown to others by
  // /who and /msg.
  bool speaks;  // reaches others: refused while muted
};

// Every command the lobby answers, by the name typed after "/".
// clang-format off
const CommandDef COMMANDS[] = {
    {"help",     cmd_help,     false},
    {"who",      cmd_who,      false},
    {"me",       cmd_me,       true},
    {"msg",      cmd_msg,      true},
    {"mail",     cmd_mail,     true},
    {"away",     cmd_away,     true},
    {"back",     cmd_back,     false},
    {"ignore",   cmd_ignore,   false},
    {"unignore", cmd_unignore, false},
    {"top",      cmd_top,      false},
    {"motd",     cmd_motd,     false},
};
// clang-format on

bool refuse_muted(ChatTx& tx, bool* refused) {
  // The return value tells only whether the database worked; whether the caller is muted is in
  // `*refused`. On false `*refused` is not set, so the return value must be checked first.
  const int64_t minutes = muted_minutes(tx);
  if (minutes < 0) return false;
  *refused = minutes > 0;
  if (!*refused) return true;
  return answer(tx, "You are muted by the league operator for " + std::to_string(minutes) +
                        (minutes == 1 ? " more minute." : " more minutes."));
}

}  // namespace

bool chat_message(ChatTx& tx) {
  const ChatRequest& r = *tx.req;
  // A message the hub has already taken (the same event id) is not taken again.
  if (!tx.db->exec("INSERT INTO chat_events (board_id, event, at) VALUES (?, ?, ?)"
                   " ON CONFLICT (board_id, event) DO NOTHING",
                   {r.board_id, r.event, tx.now_ms}, nullptr, &tx.err))
    return false;
  // No row changed means the event id was there already. It counts as success without any output,
  // so a request sent twice says its line once and books flood time once.
  if (tx.db->changes() == 0) return true;

  Voice voice;
  if (!load_voice(tx, &voice)) return false;
  // Flood control as a virtual schedule: each message books the next second;
  // a caller may be booked up to a burst ahead.
  const int64_t booked = std::max(voice.flood_at, tx.now_ms);
  // A caller with nothing booked can send CHAT_FLOOD_BURST messages at the same instant: they find
  // 0, 1, 2 ... intervals booked, up to burst - 1, which still passes. The next one finds a full
  // burst and is refused. A refusal books nothing, so sending on while refused does not lengthen
  // the wait.
  if (booked - tx.now_ms > (CHAT_FLOOD_BURST - 1) * CHAT_FLOOD_INTERVAL_MS)
    return answer(tx, "Slow down: about one message a second.");
  // Booked before the text is looked at, so unknown commands and messages refused for a mute use
  // up allowance too.
  if (!save_flood(tx, booked + CHAT_FLOOD_INTERVAL_MS)) return false;

  std::vector<std::string> words;
  if (!load_words(tx, &words)) return false;
  const std::string& text = r.text;
  if (text.empty()) return true;
  const CommandDef* cmd = nullptr;
  std::string args;
  if (text[0] == '/') {
    const size_t sp = text.find(' ');
    // For "/me waves" the space is at 3, so 2 characters from position 1 give "me". Without a
    // space npos is passed on and substr takes the rest.
    const std::string name = lower(text.substr(1, sp == std::string::npos ? sp : sp - 1));
    args = sp == std::string::npos ? "" : trim(text.substr(sp + 1));
    for (const CommandDef& d : COMMANDS)
      if (name == d.name) cmd = &d;
    if (!cmd) return answer(tx, "Unknown command /" + name.substr(0, 20) + ": /help lists them.");
  }
  // A plain line has no command and always counts as speaking. Commands that only read or change
  // the caller's own view stay open to a muted caller.
  if (!cmd || cmd->speaks) {
    bool refused = false;
    if (!refuse_muted(tx, &refused)) return false;
    // The refusal has been answered already, so this is a handled request and not a failure.
    if (refused) return true;
  }
  if (!cmd)
    return say_public(tx, voice, text, me(tx) + " [" + r.game + "]: " + chat_censor(text, words));
  CommandCall call{tx, voice, args, words};
  return cmd->run(call);
}
