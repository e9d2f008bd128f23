// Starts tests/net/fake_hub.py on a loopback port for one test and reads back
// what it received. See fake_hub.py for the script and state files.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs the Python hub as a child process and talks to it through files in a shared state
// directory. Starting spawns the child and waits for it to print its port. After that a test
// writes the script file, sends requests to the base address, and reads the recorded request files
// back as parsed structures. Stopping ends the child.
extern char** environ;

struct HubRequest {
  std::string line;     // "POST /v1/score"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The header's value, or "(none)" when it was not sent.
  std::string header(const std::string& name) const {
    // Names are compared without regard to case and the first match wins, so a repeated header
    // shows just its first value.
    for (const auto& h : headers) {
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    }
    return "(none)";
  }
};

class FakeHub {
 public:
  // Starts the hub with its state in `state_dir`; with cert and key it speaks TLS.
  bool start(const std::string& state_dir, const std::string& cert = "",
             const std::string& key = "") {
    state_ = state_dir;
    std::vector<std::string> args = {KERLU_PYTHON3, KERLU_FAKE_HUB, "--state", state_dir};
    if (!cert.empty()) {
      args.push_back("--tls");
      args.push_back(cert);
      args.push_back(key);
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // These pointers refer into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, KERLU_PYTHON3, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up its copy of the write end; otherwise a child that died before printing
    // would leave fgets waiting forever instead of seeing end of file.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return false;
    }
    FILE* out = fdopen(fds[0], "r");
    char line[64] = "";
    // Blocks until the hub prints its first line; "PORT 8123" sets port_ to 8123. On any other
    // line start fails but pid_ stays set, so stop still reaps the child.
    bool ok = fgets(line, sizeof line, out) && sscanf(line, "PORT %d", &port_) == 1;
    fclose(out);
    return ok;
  }

  ~FakeHub() { stop(); }

  void stop() {
    // The guard makes a second stop harmless and keeps kill from getting -1, which would signal
    // every process it may.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  int port() const { return port_; }
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

  void script(const std::string& json) const { write(state_ + "/script.json", json); }
  void set_secret(const std::string& secret) const { write(state_ + "/secret", secret); }

  std::vector<HubRequest> requests() const {
    std::vector<std::string> names;
    std::string dir = state_ + "/requests";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
      }
      closedir(d);
    }
    // Directory order is unspecified; sorting by file name gives tests a stable index.
    std::sort(names.begin(), names.end());
    std::vector<HubRequest> out;
    for (const auto& n : names) out.push_back(parse(read(dir + "/" + n)));
    return out;
  }

  std::string scores() const { return read(state_ + "/scores.jsonl"); }

 private:
  static void write(const std::string& path, const std::string& text) {
    // Written aside and renamed, so a reader sees the old text or the new, not half of it. The
    // inner scope closes the stream first.
    std::string tmp = path + ".new";
    {
      std::ofstream f(tmp, std::ios::binary);
      f << text;
    }
    rename(tmp.c_str(), path.c_str());
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static HubRequest parse(const std::string& raw) {
    HubRequest r;
    // The first blank line ends the headers: "GET /x\nA: b\n\nhi" gives line "GET /x", header A
    // with value "b" and body "hi". Without one, everything is head and the body is empty.
    size_t split = raw.find("\n\n");
    std::string head = raw.substr(0, split);
    r.body = split == std::string::npos ? "" : raw.substr(split + 2);
    std::istringstream lines(head);
    std::getline(lines, r.line);
    std::string l;
    while (std::getline(lines, l)) {
      size_t colon = l.find(": ");
      if (colon != std::string::npos) r.headers.push_back({l.substr(0, colon), l.substr(colon + 2)});
    }
    return r;
  }

  std::string state_;
  pid_t pid_ = -1;
  int port_ = 0;
};
