#pragma once
// For a test's child process between fork and exec: the kernel sends it SIGTERM when the
// test process dies, so that no simulator is left behind by a crashed or killed test.

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// parent: the test process's pid, taken before the fork.
inline void DieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)  // the test died before the request took hold
        ::_exit(127);
}
