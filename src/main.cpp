/*
 * Entry point: passes the command line to kivo::run and returns its status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return kivo::run(argc, argv); }
