// POST /v1/chat: the lobby's one route. A signed request from an enrolled
// board, read strictly, answered by the lobby (hubd/chat) as JSON.
#include "chat/chat.h"
#include "routes.h"
#include "signed.h"

namespace {

// The door's own limits on what it sends: a name of 1-32 characters, a caller
// token of 64 hex digits, a session id and event id of 32; anything longer is
// not a door and is refused before it reaches the database.
constexpr size_t PLAYER_MAX = 32;
constexpr size_t HEX_ID_MAX = 64;
constexpr size_t GAME_MAX = 16;

bool printable_no_backquote(const std::string& s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7e || c == '`') return false;
  return true;
}

bool hex_id(const std::string& s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A game's tag as lines show it: other games may share the lobby.
bool game_valid(const std::string& s) {
  if (s.empty() || s.size() > GAME_MAX) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

// Reads the members; the refusal text when one is missing or out of shape.
const char* read_request(const JsonObject& b, ChatRequest* r) {
  const std::string* game = b.str("game");
  const std::string* session = b.str("session");
  const std::string* op = b.str("op");
  const int64_t* seq = b.integer("seq");
  if (!game || !game_valid(*game)) return "game must be a short lower-case tag";
  if (!session || !hex_id(*session, 16, HEX_ID_MAX)) return "session must be a hex id";
  if (!op || (*op != "poll" && *op != "message" && *op != "leave"))
    return "op must be poll, message or leave";
  if (!seq || *seq < 1) return "seq must be a positive integer";
  r->game = *game;
  r->session = *session;
  r->op = *op;
  r->seq = *seq;
  if (r->op == "leave") return nullptr;
  const std::string* player = b.str("player");
  const std::string* caller = b.str("caller");
  const std::string* location = b.str("location");
  const int64_t* cursor = b.integer("cursor");
  if (!player || player->empty() || player->size() > PLAYER_MAX ||
      !printable_no_backquote(*player) || player->find_first_not_of(' ') == std::string::npos)
    return "player must be 1-32 printable characters";
  if (!caller || !hex_id(*caller, 64, 64)) return "caller must be 64 hex digits";
  if (!location || (*location != "chat" && *location != "playing"))
    return "location must be chat or playing";
  if (!cursor || *cursor < 0) return "cursor must be an integer of 0 or more";
  r->player = *player;
  r->caller = *caller;
  r->location = *location;
  r->cursor = *cursor;
  if (r->op != "message") return nullptr;
  const std::string* text = b.str("text");
  const std::string* event = b.str("event");
  if (!text || text->empty() || text->size() > CHAT_TEXT_MAX || !printable_no_backquote(*text))
    return "text must be 1-160 printable characters, no backquote";
  if (!event || !hex_id(*event, 16, HEX_ID_MAX)) return "event must be a hex id";
  r->text = *text;
  r->event = *event;
  return nullptr;
}

}  // namespace

HubReply handle_chat(const HubRequest& req, HubContext& ctx) {
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return error_reply(503, "the hub is busy; try again");
  SignedRequest sr;
  HubReply refusal;
  if (!verify_signed(req, ctx, *db, &sr, &refusal)) return refusal;
  ChatRequest cr;
  cr.board_id = sr.board.id;
  cr.board = sr.board.name;
  HubReply r;
  r.log_board = sr.board.name;
  if (const char* why = read_request(sr.body, &cr)) {
    HubReply bad = error_reply(400, why);
    bad.log_board = sr.board.name;
    return bad;
  }
  const ChatReply out = chat_handle(*db, ctx.chat, cr, ctx.now_ms());
  if (out.status != 200) {
    HubReply e = error_reply(out.status, out.error.c_str());
    e.log_board = sr.board.name;
    return e;
  }
  if (out.left) {
    r.body = "{\"ok\":true}";
    return r;
  }
  std::string& body = r.body;
  body.reserve(96 + out.lines.size() * 90);
  body = "{";
  if (out.counted)
    body += "\"players\":" + std::to_string(out.players) +
            ",\"bbses\":" + std::to_string(out.bbses) +
            ",\"chatting\":" + std::to_string(out.chatting) + ",";
  body += "\"cursor\":" + std::to_string(out.cursor) + ",\"lines\":[";
  for (size_t i = 0; i < out.lines.size(); ++i) {
    if (i) body += ",";
    json_append_string(&body, out.lines[i]);
  }
  body += "]}";
  return r;
}
