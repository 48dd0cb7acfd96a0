#pragma once
// How many threads a run shares its records among.

// The environment variable KORVANEX_THREADS when it holds a number from 1 to
// 64, otherwise defaultThreads of the number of processors the process may
// run on.  It is read here only; the pipeline is given the number.
unsigned runThreads();

// The lanes a run takes by default on `processors` processors: one less
// than them (two on two), at least 1 and at most 8.
unsigned defaultThreads(int processors);
