// The door session: the start-up order, the before-exit hook and the
// farewell. main() calls session_main for everything but the version query.
#pragma once

// Runs the program for this command line; returns an exit code when a
// command-line tool ran, otherwise ends the process through the kit.
int session_main(int argc, char** argv);

// The farewell animation (drawn and flushed frame by frame).
void play_farewell();
