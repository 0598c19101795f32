// The model's copies of an iSCSI function's route and ARP tables. Each `tcpip` is its TCPIPConfiguration group.
#pragma once

#include "kova/model.h"

// Routes that are still there keep their instance numbers.
KOVA_status_t get_routeEntry_attribs(node* tcpip);

// Builds all entries anew, in the firmware's order. The first one records the origin.
KOVA_status_t get_Arp_Entry_attribs(node* tcpip, const Origin& origin = {});

KOVA_status_t KOVA_delete_available_routes(node* function);
