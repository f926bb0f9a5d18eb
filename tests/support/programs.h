// Running other programs from a test and reading what they wrote: the one way the host, LV2 and
// Ardour tests start a program (no shell, standard input /dev/null, output into files) and read a
// file whole.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// A file's bytes as a string; empty when it cannot be read.
inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct ProgramExit {
    int status = -1; // the exit status; -1 when the program did not exit by itself (or start)
    int signal = 0;  // the signal that ended it, if one did
};

// Runs `program` with `args` and waits for it. Its environment is this process's with every
// variable named in `unset` (as "NAME") and every one `env` sets ("NAME=VALUE") taken out, then
// `env` added. Standard output goes to `outPath`, standard error to `errPath` (both to
// `outPath` when errPath is empty).
inline ProgramExit runProgramInto(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& env,
                                  const std::vector<std::string>& unset, const std::string& outPath,
                                  const std::string& errPath) {
    std::vector<std::string> names = unset;
    for (const std::string& e : env) {
        names.push_back(e.substr(0, e.find('=')));
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        bool replaced = false;
        for (const std::string& n : names) {
            replaced = replaced || s.compare(0, n.size() + 1, n + "=") == 0;
        }
        if (!replaced) {
            environment.push_back(s);
        }
    }
    environment.insert(environment.end(), env.begin(), env.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errPath.empty()) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ProgramExit exit;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return exit;
}

} // namespace testsupport
