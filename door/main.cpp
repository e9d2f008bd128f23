// Program entry: the door for one caller, or one of the sysop's tools.
#include "session.h"

int main(int argc, char** argv) { return session_main(argc, argv); }
