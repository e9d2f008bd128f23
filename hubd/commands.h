// The program's subcommands: `serve` and the league operator's commands.
#pragma once

// Runs `kerluglint-hubd ARGS...`; returns the exit code (0 done, 1 failed,
// 2 usage error). Output on stdout, problems on stderr, one line each.
int hubd_main(int argc, char** argv);
