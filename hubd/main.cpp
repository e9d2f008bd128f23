// kerluglint-hubd: the league's score hub and the operator's commands.
#include "commands.h"

int main(int argc, char** argv) { return hubd_main(argc, argv); }
