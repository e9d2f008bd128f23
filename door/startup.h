// The entry's own start-up chores, before the door kit runs: moving to the
// program's directory and preparing a local-mode door32.sys for the kit.
#pragma once

// Changes to the executable's directory unless "hub/sync.json" or the
// executable itself is reachable from the current one; a relative -D path is
// made absolute first so it still names the same file.
void move_to_program_dir(int argc, char** argv);

// Rewrites a door32.sys that describes a local session (or a negative handle)
// into "od<pid>door32.sys" with speed 0 and points the -D argument at it.
// Fills `written` (64 bytes) with the copy's name, empty when none was made.
void prepare_door32_drop_file(int argc, char** argv, char* written);

// The index of the value of the first -D / -DROPFILE switch that has one, or -1.
int find_drop_file_arg(int argc, char** argv);
