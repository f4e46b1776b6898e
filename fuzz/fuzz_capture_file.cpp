// The capture file loader on arbitrary bytes: a load either fails with a reason or yields
// a document whose saved form loads again; what loads strictly loads as the GUI opens it.

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    // refused as another kind of file or version, or loaded as the GUI opens files
    const bool strict = doc.LoadBytes(data, size, error);
    if (!strict && error.empty())
        __builtin_trap();
    if (!doc.LoadBytes(data, size, error, CKuvDoc::EUnknownVersion::kOpenEmpty)) {
        if (strict || error.empty())
            __builtin_trap();
        return 0;
    }
    const std::vector<uint8_t> saved = doc.SaveBytes();
    CKuvDoc again(context);
    if (!again.LoadBytes(saved.data(), saved.size(), error))
        __builtin_trap();
    if (again.GetPacketList().GetCount() != doc.GetPacketList().GetCount())
        __builtin_trap();
    return 0;
}
