// Fuzz target: captured link-layer packets as the pcap import reads them (Ethernet with
// VLAN tags, raw IP, loopback, Linux cooked), through IPv4, UDP and CN/IP to packets of
// a document, and the traffic statistics of what came through.
// The first byte picks the link type; the rest is the captured packet.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/interchange/cnip_frame.h"
#include "core/interchange/pcap_interchange.h"
#include "core/stats/traffic_stats.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kLinks[] = {cnip::kLinkEthernet, cnip::kLinkRaw,       cnip::kLinkNull, cnip::kLinkLoop,
                                 cnip::kLinkLinuxSll, cnip::kLinkLinuxSll2, cnip::kLinkIpv4, 147};
    const int link = kLinks[data[0] % (sizeof(kLinks) / sizeof(kLinks[0]))];
    const uint8_t* packet = data + 1;
    const size_t length = size - 1;

    SPcapImport import;
    AddCapturedPacket(import, link, packet, length, 1'800'000'000, 123456);
    // the same bytes again as an undated packet, and cut in half
    AddCapturedPacket(import, link, packet, length / 2, 3600, 999999);

    CAppContext context;
    CKuvDoc doc(context);
    ApplyPcapImport(import, doc);
    CTrafficStats stats(doc.GetPacketLookups());
    stats.Rebuild(doc.GetPacketList());
    (void)stats.CsvText();
    return 0;
}
