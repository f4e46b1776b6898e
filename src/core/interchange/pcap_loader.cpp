#include "core/interchange/pcap_loader.h"

#include <dlfcn.h>

#ifndef QUINTAR_PCAP_SONAME
#error "QUINTAR_PCAP_SONAME (the file name of the libpcap the build found) is not defined"
#endif

namespace pcap_loader {

namespace {

std::string LoadError(const char* why)
{
    return std::string("libpcap cannot be loaded: ") + (why && *why ? why : "unknown error");
}

template <typename F>
bool Resolve(void* module, const char* name, F& entry, std::string& error)
{
    dlerror();
    void* address = dlsym(module, name);
    const char* why = dlerror();
    if (why || !address) {
        error = LoadError(why ? why : (std::string("no function ") + name).c_str());
        return false;
    }
    entry = reinterpret_cast<F>(address);
    return true;
}

struct SLoaded {
    SPcapFunctions functions;
    std::string error;
    bool ok = false;
};

}  // namespace

bool LoadPcapFunctions(const char* library, SPcapFunctions& functions, std::string& error)
{
    functions = SPcapFunctions{};
    dlerror();
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        error = LoadError(dlerror());
        return false;
    }
    SPcapFunctions loaded;
    const bool ok =
        Resolve(module, "pcap_open_dead", loaded.open_dead, error) &&
        Resolve(module, "pcap_dump_fopen", loaded.dump_fopen, error) &&
        Resolve(module, "pcap_dump", loaded.dump, error) &&
        Resolve(module, "pcap_dump_flush", loaded.dump_flush, error) &&
        Resolve(module, "pcap_dump_close", loaded.dump_close, error) &&
        Resolve(module, "pcap_close", loaded.close, error) &&
        Resolve(module, "pcap_open_offline_with_tstamp_precision", loaded.open_offline_with_tstamp_precision, error) &&
        Resolve(module, "pcap_datalink", loaded.datalink, error) &&
        Resolve(module, "pcap_datalink_val_to_name", loaded.datalink_val_to_name, error) &&
        Resolve(module, "pcap_next_ex", loaded.next_ex, error) && Resolve(module, "pcap_geterr", loaded.geterr, error);
    if (!ok) {
        dlclose(module);
        return false;
    }
    functions = loaded;
    return true;
}

const SPcapFunctions* Pcap(std::string& error)
{
    static const SLoaded loaded = [] {
        SLoaded result;
        result.ok = LoadPcapFunctions(QUINTAR_PCAP_SONAME, result.functions, result.error);
        return result;
    }();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace pcap_loader
