#include "core/device/device_link.h"

#include "core/link/run_context.h"
#include "core/device/analyzer_node.h"
#include "core/link/driver_link.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"

std::unique_ptr<CAnalyzerLink> CreateLinkForDevice(IRunContext& context, const std::string& type,
                                                   const std::string& deviceName, std::string& error)
{
    error.clear();
    if (type == "KUV") {
        auto link = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
        CNetMgmt::InstallLocalRequest(*link, context.Timers());
        analyzer_node::InstallPreparation(*link, context);
        return link;
    }
    if (type == "VNI") {
        auto link = std::make_unique<CDriverLink>(context.GetClock());
        link->SetDeviceName(deviceName);
        CNetMgmt::InstallLocalRequest(*link, context.Timers());
        return link;
    }
    error = type.empty() ? "No analyzer device was chosen." : "Unknown device type \"" + type + "\".";
    return nullptr;
}
