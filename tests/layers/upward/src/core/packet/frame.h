#pragma once
// Includes of its own and lower layers only: no fault here.

#include "core/base/text_util.h"
#include "core/packet/lon_packet.h"
