#pragma once
// A network-management header that reaches up into the document: check_core_layers must refuse it.

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
