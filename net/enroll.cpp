// Enrollment: asks the score hub for the board's identity and writes
// hub/sync.json, readable and writable by the running account only (run by
// root: by the owner and group of the door's data).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string.h>

#include "https_client.h"
#include "hub_config.h"
#include "hub_settings.h"
#include "hub_tools.h"
#include "json.h"
#include "sys.h"

namespace {

constexpr size_t NAME_MAX_CHARS = 20;
constexpr size_t ADDRESS_SIZE = 256;
constexpr size_t BBS_ESCAPED_SIZE = 140;
constexpr size_t SECRET_SIZE = 160;
constexpr size_t ERROR_SIZE = 120;
constexpr size_t FILE_SIZE = 1400;

bool name_acceptable(const char* name) {
  size_t n = strlen(name);
  if (n < 1 || n > NAME_MAX_CHARS) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '"' || *p == '\\') return false;
  }
  return true;
}

// The six-line file, every value escaped within its room.
bool config_file_text(const char* url, const char* bbs, const char* secret, char (&text)[FILE_SIZE]) {
  char url_e[512], game_e[98], bbs_e[130], secret_e[320];
  if (!json_escape(url, url_e, sizeof url_e) || !json_escape(HUB_GAME_ID, game_e, sizeof game_e) ||
      !json_escape(bbs, bbs_e, sizeof bbs_e) || !json_escape(secret, secret_e, sizeof secret_e))
    return false;
  return text_format(text, sizeof text,
                     "{\n  \"url\": \"%s\",\n  \"game\": \"%s\",\n  \"bbs\": \"%s\",\n"
                     "  \"secret\": \"%s\"\n}\n",
                     url_e, game_e, bbs_e, secret_e);
}

// Who the file is for. The door's accounts own data/ (or, in the package's
// layout, root owns it and the door's group shares it): root enrolling on
// their behalf hands hub/ and the file to that owner and group, or the
// door's nodes could not read their own enrollment.
struct ConfigOwner {
  bool change = false;  // running as root: give the files away
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t file_mode = 0600;
};

// False, with the line said, when root cannot tell whom the files are for.
bool config_owner(ConfigOwner* owner) {
  if (geteuid() != 0) return true;
  struct stat st;
  if (stat("data", &st) != 0 || !S_ISDIR(st.st_mode)) {
    tool_message("%s\n",
                 "Run --enroll as the BBS's account (the one the door runs as): as root it "
                 "cannot tell whom hub/sync.json is for, because the door has no data/ folder "
                 "here. Nothing was written.");
    return false;
  }
  owner->change = true;
  owner->uid = st.st_uid;
  owner->gid = st.st_gid;
  // Owned by root and shared with the door's group (the package's layout),
  // the file is the group's to read; owned by the door's own account (or by
  // root alone, a door run as root), it stays that account's. Never anybody
  // else's.
  owner->file_mode = st.st_uid == 0 && st.st_gid != 0 ? 0640 : 0600;
  return true;
}

// hub/ (a link the sysop made is followed, as the door does) and the file
// handed to the owner; the file's name itself is never followed.
bool give_away(const ConfigOwner& owner) {
  if (!owner.change) return true;
  int dir = open("hub", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = fchown(dir, owner.uid, owner.gid) == 0 && fchmod(dir, 02770) == 0;
  close(dir);
  int fd = open(HUB_CONFIG_PATH, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ok = ok && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
       fchown(fd, owner.uid, owner.gid) == 0 && fchmod(fd, owner.file_mode) == 0;
  close(fd);
  return ok;
}

// Writes hub/sync.json so that only this account (or, run by root, the
// door's owner and group) can read it: it holds the board's secret. A
// left-over temporary file is removed first, because an existing file would
// keep whatever mode it was created with.
bool write_private_config(const char* text, const ConfigOwner& owner) {
  mode_t old_mask = umask(077);
  bool ok = sys_make_dir("hub");
  if (ok) {
    char tmp[64];
    ok = text_format(tmp, sizeof tmp, "%s.tmp", HUB_CONFIG_PATH) && sys_remove_file(tmp) &&
         file_replace(HUB_CONFIG_PATH, text) && give_away(owner);
  }
  umask(old_mask);
  return ok;
}

}  // namespace

int enroll(const char* board_name, const char* hub_address) {
  // An enrollment this account cannot read is still an enrollment: nothing
  // is sent, nothing replaced.
  char unreadable[256];
  if (hub_config_unreadable(unreadable, sizeof unreadable)) {
    tool_message("%s", unreadable);
    return TOOL_FAILED;
  }
  HubConfig existing;
  if (hub_config_read(existing) && strlen(existing.secret) >= HUB_SECRET_MIN) {
    tool_message("hub/sync.json already holds an enrolled identity (%s). Keep it; delete the "
                 "file only if you mean to start over.\n",
                 existing.bbs);
    return TOOL_FAILED;
  }
  if (!board_name || !name_acceptable(board_name)) {
    tool_message("The BBS name must be 1-20 characters (as in VELDAR's setup), without quotes "
                 "or tabs.\n");
    return TOOL_USAGE;
  }
  ConfigOwner owner;
  if (!config_owner(&owner)) return TOOL_FAILED;
  char address[ADDRESS_SIZE];
  text_cut(address, sizeof address, hub_address ? hub_address : HUB_DEFAULT_URL,
           sizeof address - 1);
  size_t n = strlen(address);
  while (n > 0 && address[n - 1] == '/') address[--n] = '\0';
  if (!hub_url_allowed(address)) {
    tool_message("The hub address must start with https://\n");
    return TOOL_USAGE;
  }

  char bbs_escaped[BBS_ESCAPED_SIZE];
  char body[BBS_ESCAPED_SIZE + 64];
  char url[ADDRESS_SIZE + 32];
  if (!json_escape(board_name, bbs_escaped, sizeof bbs_escaped) ||
      !text_format(body, sizeof body, "{\"bbs\":\"%s\",\"game\":\"%s\"}", bbs_escaped,
                   HUB_GAME_ID) ||
      !text_format(url, sizeof url, "%s/v1/enroll/auto", address)) {
    tool_message("Could not reach %s\n", address);
    return TOOL_FAILED;
  }
  uint32_t status = 0;
  auto reply = https_request(url, body, nullptr, &status);
  if (!reply) {
    tool_message("Could not reach %s\n", address);
    return TOOL_FAILED;
  }
  char secret[SECRET_SIZE];
  bool accepted = (status == 200 || status == 201) &&
                  json_get_string(reply->c_str(), "secret", secret, sizeof secret) &&
                  strlen(secret) >= HUB_SECRET_MIN;
  if (!accepted) {
    char error[ERROR_SIZE] = "";
    if (!json_get_string(reply->c_str(), "error", error, sizeof error)) error[0] = '\0';
    char status_text[24];
    snprintf(status_text, sizeof status_text, "%ld", static_cast<long>(status));
    tool_message("Enrollment refused (HTTP %s): ", status_text);
    tool_message("%s\n", error);
    if (status == 409)
      tool_message("That BBS name is already enrolled. If it's yours (from another Kerlu door, "
                   "for example), copy its bbs and secret into %s instead.\n",
                   HUB_CONFIG_PATH);
    return TOOL_FAILED;
  }
  char text[FILE_SIZE];
  bool written = config_file_text(address, board_name, secret, text) && write_private_config(text, owner);
  // The secret is no longer needed in memory.
  explicit_bzero(secret, sizeof secret);
  explicit_bzero(text, sizeof text);
  if (!written) {
    tool_message("Could not write %s\n", HUB_CONFIG_PATH);
    return TOOL_FAILED;
  }
  tool_message("Enrolled as \"%s\". Credentials saved in hub/sync.json - keep that file private.\n",
               board_name);
  return sync_run(false);
}
