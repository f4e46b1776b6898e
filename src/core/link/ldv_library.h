#pragma once
// Loading of a LonWorks driver library (libldv.so, libldv_vni.so) and its entry points.

#include "core/link/ldv_api.h"

#include <string>

class CLdvLibrary {
public:
    CLdvLibrary() = default;
    ~CLdvLibrary();
    CLdvLibrary(const CLdvLibrary&) = delete;
    CLdvLibrary& operator=(const CLdvLibrary&) = delete;

    // Unloads what is loaded, then loads fileName by LoadDriverLibrary. Succeeds only
    // when the module was loaded and all five entry points were found.
    bool Load(const std::string& fileName);
    // Forgets the entry points; the module stays loaded until the process ends.
    void Unload();

    bool IsLoaded() const { return m_module != nullptr; }
    const std::string& GetLoadedPath() const { return m_path; }
    const std::string& GetLastError() const { return m_error; }

    // The search: the path configured for fileName in
    // $XDG_CONFIG_HOME/lonworks/drivers.ini, section [Libraries] (key = file name,
    // value = full path); then each directory of LDV_LIBRARY_PATH; then the system's
    // normal search. Returns the module handle or nullptr.
    void* LoadDriverLibrary(const std::string& fileName);

    ldv_open_overlapped_fn open = nullptr;
    ldv_close_fn close = nullptr;
    ldv_read_overlapped_fn read = nullptr;
    ldv_write_overlapped_fn write = nullptr;
    ldv_io_control_fn ioControl = nullptr;

private:
    void* TryOpen(const std::string& path);

    void* m_module = nullptr;
    std::string m_path;
    std::string m_error;
};
