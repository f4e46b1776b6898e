// Runs the quintar CLI as a child process with its own configuration folder and collects
// its exit status, standard output and standard error.
#pragma once

#include "tests/e2e/die_with_parent.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct SCliRun {
    int status = -1;  // exit status; 200 + the signal when a signal ended it
    std::string out, err;
};

// XDG_CONFIG_HOME and the files for the output are in dir. A fileSizeLimit above 0 sets
// RLIMIT_FSIZE in the child with SIGXFSZ at its default action, as under prlimit. A
// timeLimit above 0 ends the child with SIGALRM after that many seconds.
inline SCliRun RunQuintar(const std::vector<std::string>& args, const std::string& dir, rlim_t fileSizeLimit = 0,
                          unsigned timeLimit = 0)
{
    const std::string outPath = dir + "/cli.out", errPath = dir + "/cli.err";
    const pid_t pid = StartChild(QUINTAR_CLI_PATH, args, [&] {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        std::signal(SIGXFSZ, SIG_DFL);
        if (fileSizeLimit > 0) {
            rlimit rl{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
                ::_exit(126);
        }
        if (timeLimit > 0)
            ::alarm(timeLimit);  // kept across exec
    });
    SCliRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    const auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = readAll(outPath);
    r.err = readAll(errPath);
    return r;
}

// Runs a shell command line; returns its standard output, *status (when given) the exit
// status, -1 when it did not exit normally or did not start.
inline std::string ShellOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (status)
        *status = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Runs a command line; stdout is the result, stderr goes to *errors.
inline std::string RunCli(const std::string& command, const std::string& errorFile, int* status, std::string* errors)
{
    const std::string out = ShellOutput(command + " 2>" + errorFile, status);
    std::ifstream in(errorFile, std::ios::binary);
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}
