#pragma once
// A whole-run job in a temporary folder: the input file, a control file that
// names it and the output file, then the field lines.

#include "run.h"

#include <string>
#include <vector>

struct Job {
    TempDir dir;
    std::string control;
    Job(const std::string& input, const std::string& fieldLines) {
        dir.write("in.dat", input);
        control = dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" +
                                           fieldLines);
    }
    // Runs korvanex with `options` and the control file.
    RunResult run(std::vector<std::string> options) const {
        options.push_back(control);
        return runKorvanex(options);
    }
    // The same with KORVANEX_THREADS set to `threads`.
    RunResult run(const std::string& threads, std::vector<std::string> options) const {
        std::vector<std::string> argv = {"/usr/bin/env", "KORVANEX_THREADS=" + threads,
                                         korvanexPath()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(control);
        return runProgram(argv);
    }
    std::string input() const { return readFile(dir.file("in.dat")); }
    std::string output() const { return readFile(dir.file("out.dat")); }
};
