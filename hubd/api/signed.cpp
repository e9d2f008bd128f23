// The signed-request check (see signed.h).
#include "signed.h"

#include "digest.h"

bool equal_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Each differing byte leaves bits in diff that later bytes can't clear: 'a' ^ 'b' is 3, and
  // OR-ing zeros keeps it 3. The loop has no early exit, so its length doesn't tell where the
  // texts part.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {
bool address_allowed(const BoardRecord& b, const std::string& peer) {
  // With no lists the peer is not even parsed, so a peer text that is no IP address passes here
  // but is refused once either list is set.
  if (b.allow_cidrs.empty() && b.block_cidrs.empty()) return true;
  IpAddr ip;
  if (!ip_parse(peer, &ip)) return false;
  std::vector<Cidr> allow, block;
  // Lists are checked when stored; an unreadable one refuses rather than
  // letting everyone in.
  if (!cidr_list_parse(b.allow_cidrs, &allow, nullptr) ||
      !cidr_list_parse(b.block_cidrs, &block, nullptr))
    return false;
  if (cidr_list_contains(block, ip)) return false;
  return allow.empty() || cidr_list_contains(allow, ip);
}
}  // namespace

// `out` is filled along the way, so after a false return it may hold a body or board that failed a
// later check; use it only on true.
bool verify_signed(const HubRequest& req, HubContext& ctx, DbConn& db, SignedRequest* out,
                   HubReply* refusal) {
  if (req.body.size() > HUB_BODY_MAX) {
    *refusal = error_reply(413, "request body too large");
    return false;
  }
  if (!json_parse_object(req.body, &out->body)) {
    *refusal = error_reply(400, "malformed JSON");
    return false;
  }
  const std::string* bbs = out->body.str("bbs");
  if (!bbs) {
    *refusal = error_reply(400, "bbs must be a string");
    return false;
  }
  DbError err;
  auto board = store_find_board(db, *bbs, &err);
  if (!board) {
    // No board without a database error means an unknown name, answered with the same text as a
    // board that is neither pending nor active.
    if (err.kind != DbErrorKind::None) *refusal = error_reply(503, "the hub is busy; try again");
    else *refusal = error_reply(403, "BBS denied");
    return false;
  }
  out->board = *board;
  refusal->log_board = board->name;
  if (board->state == "pending") {
    *refusal = error_reply(403, "BBS denied: awaiting the operator's approval");
    // Assigning a new reply replaces the whole object, so the board's name for the log is set
    // again after each refusal.
    refusal->log_board = board->name;
    return false;
  }
  if (board->state != "active") {
    *refusal = error_reply(403, "BBS denied");
    refusal->log_board = board->name;
    return false;
  }
  if (!address_allowed(*board, req.peer)) {
    *refusal = error_reply(403, "BBS denied: address not allowed");
    refusal->log_board = board->name;
    return false;
  }
  const std::string* sig = req.header(SIGNATURE_HEADER);
  // The key is the board's own secret, which is why the lookup comes before this check.
  DigestHex want = request_signature(board->secret.c_str(), req.body.data(), req.body.size());
  if (!sig || !equal_constant_time(*sig, want.text)) {
    *refusal = error_reply(401, sig ? "bad signature" : "missing signature");
    refusal->log_board = board->name;
    return false;
  }
  const int64_t* ts = out->body.integer("timestamp");
  if (!ts) {
    *refusal = error_reply(400, "timestamp must be an integer");
    refusal->log_board = board->name;
    return false;
  }
  int64_t now_s = ctx.now_ms() / 1000;
  int64_t off = *ts > now_s ? *ts - now_s : now_s - *ts;
  if (*ts < -(int64_t{1} << 40) || *ts > (int64_t{1} << 40) || off > HUB_CLOCK_WINDOW_S) {
    *refusal = error_reply(401, "timestamp is over 15 minutes off the hub's clock");
    refusal->log_board = board->name;
    return false;
  }
  return true;
}
