// `--who`: the players whose door runs now, from the live session locks,
// with the node each door wrote into its lock.
#include "admin_local.h"
#include "check_fixture.h"
#include "sysop.h"

namespace {

using Who = CheckFolder;

CommandRun who(std::vector<std::string> args = {"--who"}) {
  return CheckFolder::run(sysop_tools_dispatch, std::move(args));
}

TEST_F(Who, ListsTheLiveLocksWithTheirNodesAndSkipsLeftovers) {
  make_played_folder();
  // Both live locks below name this one process, so it has to stay running until who() has checked
  // them.
  LiveProcess door;
  ASSERT_TRUE(door.ready());
  struct Lock {
    const char* name;
    std::string owner;  // the owner file's text
  };
  // Written with node 3 ahead of node 1, so the rows expected below, 1 then 3, can't come from
  // creation order.
  const Lock locks[] = {
      {"Bob Smith", std::to_string(door.pid()) + "\nnode=3\n"},
      {"Newcomer", std::to_string(door.pid()) + "\nnode=1\n"},  // no record yet
      {"Alice", std::to_string(ended_pid()) + "\nnode=2\n"},    // a door that died
  };
  for (const Lock& l : locks) {
    // A session lock is a directory; its pid file holds the owner's process number, then a node
    // line.
    std::string dir = path_of(l.name, "lock");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    write_text(dir + "/pid", l.owner);
  }
  CommandRun r = who();
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  // Splits at each line feed; text after the last one would be dropped.
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // Heading, two live players and the total: Alice's lock adds no row, as its process has ended.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "Node  Since    Player");
  EXPECT_EQ(lines[1].substr(0, 6), "1     ");
  EXPECT_NE(lines[1].find("(new player: " + path_of("Newcomer", "lock") + ")"), std::string::npos);
  EXPECT_EQ(lines[2].substr(0, 6), "3     ");
  // The name starts under "Player", at offset 15: 6 for the node column plus 9 for the time.
  EXPECT_EQ(lines[2].substr(15), "Bob Smith");
  EXPECT_EQ(lines[3], "2 in the door (times UTC).");
  EXPECT_EQ(who({"--who", "extra"}).code, 2);
}

TEST_F(Who, ADoorsLockNamesItsNodeAndOlderReadersStillReadTheOwner) {
  SessionLock lock;
  session_lock_set_node(7);
  ASSERT_TRUE(session_lock_take(&lock, "Dora"));
  // Clears the process-wide node for later tests; the 7 expected next must therefore come from the
  // lock itself.
  session_lock_set_node(0);
  std::string dir = path_of("Dora", "lock");
  EXPECT_EQ(session_lock_node(dir.c_str()), 7);
  EXPECT_EQ(session_lock_owner(dir.c_str()), sys_pid());
  EXPECT_NE(who().out.find("7     "), std::string::npos);
  session_lock_release(&lock);
  EXPECT_EQ(who().out, "Nobody is playing right now.\n");
}

}  // namespace
