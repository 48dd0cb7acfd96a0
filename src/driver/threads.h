#pragma once
// How many threads a run shares its records among.

// The environment variable KORVANEX_THREADS when it holds a number from 1 to
// 64, otherwise the number of processors the process may run on, at most 8.
// It is read here only; the pipeline is given the number.
unsigned runThreads();
