// The entry's own start-up chores, before the door kit runs: moving to the
// program's directory and preparing a local-mode door32.sys for the kit.
#pragma once

// Changes to the executable's directory unless the current one holds a board's
// "hub/sync.json" (a plain file), is that directory already, or holds the
// executable itself under its name (the file, or a link to it); a relative
// -D path is made absolute first so it still names the same file.
void move_to_program_dir(int argc, char** argv);
// The sysop's explicit door folder (--dir): a relative -D path is made
// absolute, then the directory changed. False (errno set) when it cannot be.
bool move_to_named_dir(int argc, char** argv, const char* dir);
// Removes every argument equal to `name` (with its value, the next argument,
// when `with_value`) from argv. 1 when found, 0 when not, -1 when its value
// is missing. `value` receives the last one's value.
int take_word_switch(int* argc, char** argv, const char* name, bool with_value,
                     const char** value);

// Rewrites a door32.sys that describes a local session (or a negative handle)
// into "od<pid>door32.sys" with speed 0 and points the -D argument at it.
// Fills `written` (64 bytes) with the copy's name, empty when none was made.
void prepare_door32_drop_file(int argc, char** argv, char* written);

// The index of the value of the first -D / -DROPFILE switch that has one, or -1.
int find_drop_file_arg(int argc, char** argv);
