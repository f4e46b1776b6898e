#include "cli/cli_profile.h"

#include "cli/ini/ini_profile.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Folder of the running executable, from /proc/self/exe; empty when it cannot be read.
std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The module beside the executable (build tree), else in the installed library folder.
// Only absolute paths below the executable's own folder are tried.
void* LoadIniModule(std::string& error)
{
    const std::string dir = ExecutableDir();
    if (dir.empty()) {
        error = "the folder of the quintar executable is unknown";
        return nullptr;
    }
    for (const std::string& candidate :
         {dir + "/" QUINTAR_INI_MODULE, dir + "/" QUINTAR_INI_MODULE_DIR "/" QUINTAR_INI_MODULE}) {
        if (access(candidate.c_str(), F_OK) != 0)
            continue;
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        const char* reason = dlerror();
        error = reason ? reason : candidate + ": cannot be loaded";
        return nullptr;
    }
    error = QUINTAR_INI_MODULE " not found beside " + dir + " nor in " + dir + "/" QUINTAR_INI_MODULE_DIR;
    return nullptr;
}

}  // namespace

std::shared_ptr<CProfile> OpenCliProfile()
{
    // loaded once and kept for the rest of the run
    static QuintarCreateIniProfileFunction create = []() -> QuintarCreateIniProfileFunction {
        std::string error;
        void* module = LoadIniModule(error);
        void* entry = module ? dlsym(module, "QuintarCreateIniProfile") : nullptr;
        if (module && !entry)
            error = QUINTAR_INI_MODULE " has no entry point QuintarCreateIniProfile";
        if (!entry) {
            std::cerr << "quintar: the settings module cannot be loaded: " << error << '\n';
            std::exit(1);
        }
        return reinterpret_cast<QuintarCreateIniProfileFunction>(entry);
    }();
    return std::shared_ptr<CProfile>(create());
}
