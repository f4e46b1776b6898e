#pragma once
// For a test's child process between fork and exec: the kernel sends it SIGTERM when the
// test process dies, so that no simulator is left behind by a crashed or killed test.

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

// parent: the test process's pid, taken before the fork.
inline void DieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)  // the test died before the request took hold
        ::_exit(127);
}

// The argument vector for execv: argv's strings, then a null pointer.
inline std::vector<char*> ExecArgs(std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (std::string& a : argv)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}
