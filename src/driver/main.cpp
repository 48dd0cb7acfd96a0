/*
 * Passes the command line to korvanexMain and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char* argv[]) {
    return korvanexMain(argc, argv);
}
