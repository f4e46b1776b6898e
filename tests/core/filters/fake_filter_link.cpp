#include "tests/core/filters/fake_filter_link.h"

#include "core/packet/lon_packet.h"

std::unique_ptr<CLON_Packet> CFakeFilterLink::CreatePacket(int32_t, const uint8_t*, size_t)
{
    return nullptr;
}
