// A hub on a test clock over a fresh SQLite file, and requests built the way
// a door builds them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "api/routes.h"
#include "api/json_in.h"
#include "store/store.h"

// 2027-01-05 12:00:00 UTC.
constexpr int64_t TEST_NOON_MS = 1799150400000;

class HubFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HubReply post(const std::string& path, const std::string& body, const std::string* sig,
                const std::string& peer = "192.0.2.10");
  HubReply get(const std::string& target);
  // Enrolls a board and returns its secret (fails the test otherwise).
  std::string enroll(const std::string& name, const std::string& peer = "192.0.2.10");
  // The body the door sends for one score, with the current test time.
  std::string score_body(const std::string& bbs, const std::string& player,
                         const std::string& mode, int64_t score, const std::string& event_id,
                         int64_t timestamp_s = -1);
  HubReply upload(const std::string& bbs, const std::string& secret, const std::string& player,
                  const std::string& mode, int64_t score, const std::string& event_id = "");
  // "bbs/player/score" rows of a board in order.
  std::vector<std::string> board(const std::string& mode, const std::string& game = "kerluglint");
  int64_t stored_scores();

  std::string dir_;
  std::string db_url_;
  std::unique_ptr<DbPool> pool_;
  std::atomic<int64_t> now_ms_{TEST_NOON_MS};
  HubContext ctx_;
  int events_ = 0;
};

// Checks the shape every error reply must have; returns its text.
std::string error_text(const HubReply& r);
std::string sign(const std::string& secret, const std::string& body);
