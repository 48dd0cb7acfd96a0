#pragma once
// The run sequence: start-up, the phases of the run, and every ending.

int korvanexMain(int argc, char* argv[]);
