// The sysop's kit: maintenance commands and score bulletins.
//
// Every command here works on the files the nodes share while callers play:
// it takes the same locks as the game and rewrites files only through the
// whole-file replacement, so a node never reads half a file.
#pragma once

// Runs the sysop command that argv names. Returns its exit code, or -1 when
// argv is not one of these commands (the door then starts as usual).
int sysop_tools_dispatch(int argc, char** argv);

// The score bulletins in a door session. Start: brings bulletins that are
// missing or from an earlier day up to date and listens to the score table's
// changes, at most once a minute. End (the before-exit hook, after the last
// save): a change still pending. Every write runs in a detached background
// child, never on the caller's thread; nothing here ever fails the session.
void bulletins_session_start();
void bulletins_session_end();
