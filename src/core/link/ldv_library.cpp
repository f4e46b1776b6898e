#include "core/link/ldv_library.h"

#include "core/base/ini_file.h"
#include "core/base/text_util.h"

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

CLdvLibrary::~CLdvLibrary()
{
    Unload();
}

void CLdvLibrary::Unload()
{
    open = nullptr;
    close = nullptr;
    read = nullptr;
    write = nullptr;
    ioControl = nullptr;
    // Never dlclose: a library may still run code of its own (a completion thread that
    // is ending) after ldv_close returned. It stays mapped until the process ends, and
    // loading it again gets the same module.
    m_module = nullptr;
    m_path.clear();
}

void* CLdvLibrary::TryOpen(const std::string& path)
{
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) {
        m_path = path;
    } else {
        const char* why = dlerror();
        m_error = why ? why : ("cannot load " + path);
    }
    return module;
}

void* CLdvLibrary::LoadDriverLibrary(const std::string& fileName)
{
    CIniFile drivers;
    if (drivers.Load(ConfigHomeDir() + "/lonworks/drivers.ini")) {
        if (const CIniSection* libraries = drivers.FindSection("Libraries")) {
            for (const auto& [key, value] : libraries->values) {
                const size_t slash = key.find_last_of('/');
                const std::string base = slash == std::string::npos ? key : key.substr(slash + 1);
                if (EqualsNoCase(base, fileName)) {
                    // The first entry for the name decides, whether or not it loads.
                    if (void* module = TryOpen(value))
                        return module;
                    break;
                }
            }
        }
    }

    if (const char* dirs = std::getenv("LDV_LIBRARY_PATH")) {
        std::istringstream list(dirs);
        std::string dir;
        while (std::getline(list, dir, ':')) {
            if (dir.empty())
                continue;
            if (void* module = TryOpen(dir + "/" + fileName))
                return module;
        }
    }

    return TryOpen(fileName);
}

bool CLdvLibrary::Load(const std::string& fileName)
{
    Unload();
    m_error.clear();
    m_module = LoadDriverLibrary(fileName);
    if (!m_module)
        return false;

    auto lookup = [this](const char* name) {
        void* symbol = dlsym(m_module, name);
        if (!symbol)
            m_error = std::string("entry point ") + name + " missing in " + m_path;
        return symbol;
    };
    open = reinterpret_cast<ldv_open_overlapped_fn>(lookup("ldv_open_overlapped"));
    close = reinterpret_cast<ldv_close_fn>(lookup("ldv_close"));
    read = reinterpret_cast<ldv_read_overlapped_fn>(lookup("ldv_read_overlapped"));
    write = reinterpret_cast<ldv_write_overlapped_fn>(lookup("ldv_write_overlapped"));
    ioControl = reinterpret_cast<ldv_io_control_fn>(lookup("ldv_io_control"));
    return open && close && read && write && ioControl;
}
