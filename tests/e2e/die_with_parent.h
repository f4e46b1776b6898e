#pragma once
// For a test's child process between fork and exec: the kernel sends it SIGTERM when the
// test process dies, so that no simulator is left behind by a crashed or killed test.

#include <csignal>
#include <functional>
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

// Forks a child that dies with the test process; inChild sets up its file descriptors and
// environment, then the child runs path with args (argv[0] is path). The child's pid, -1
// when the fork failed. The thread that calls it must outlive the child.
inline pid_t StartChild(const std::string& path, const std::vector<std::string>& args,
                        const std::function<void()>& inChild)
{
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs = ExecArgs(argv);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        DieWithParent(parent);
        if (inChild)
            inChild();
        ::execv(path.c_str(), cargs.data());
        ::_exit(127);
    }
    return pid;
}
