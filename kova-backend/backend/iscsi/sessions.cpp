#include "kova-backend/backend/iscsi/sessions.h"

#include "kova-backend/backend/common/handler.h"

node* find_session(node* target, const char* address, const char* port)
{
    for (node* session : instances(target, "Session")) {
        if (!get_first_instance(session, "Connection"))
            return nullptr;
        for (node* connection : instances(session, "Connection")) {
            const std::optional<Value> own_address = read_property(connection, "DestinationIPAddress");
            const std::optional<Value> own_port = read_property(connection, "DestinationPortNumber");
            if (!own_address || !own_port)
                return nullptr;
            if (equal_caseless(*own_address, address) && equal_caseless(*own_port, port))
                return session;
        }
    }
    return nullptr;
}
