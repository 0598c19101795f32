// The public interface of the KOVA library: a tree of groups, properties and commands, each named by a tag.
//
// The library takes no lock, so callers serialise their calls. Every call but KOVA_get_last_status resets the last
// status. A call that fails returns a non-zero status, mostly KOVA_STATUS_FAILURE, and leaves the reason as the last
// status where one is known. A tag is valid until its node is deleted or the model is rebuilt.
#pragma once

#include "kova_status.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t node_tag_t;

// Sizes of texts include the terminating NUL.
enum {
    KOVA_ROOT_TAG = 0,
    KOVA_NAME_SIZE = 35,
    KOVA_DESC_SIZE = 1780,
    KOVA_VALUE_SIZE = 256,
    KOVA_MESSAGE_SIZE = 600,
    KOVA_MAX_PARAMS = 6,
    KOVA_MAX_CHILDREN = 1077,
    KOVA_MAX_INSTANCES = 1024,
    KOVA_MAX_NEW_TAGS = 4097,
};

// The first byte of a parameter slot that the caller leaves out.
#define KOVA_PARAM_ABSENT '\xff'

enum KOVA_node_type { KOVA_NODE_ANY, KOVA_NODE_GROUP, KOVA_NODE_PROPERTY, KOVA_NODE_ACTION, KOVA_NODE_LINK };

enum KOVA_datatype { KOVA_TYPE_STRING, KOVA_TYPE_INTEGER, KOVA_TYPE_IP_ADDRESS, KOVA_TYPE_SUBNET_MASK, KOVA_TYPE_LIST };

enum KOVA_property_flag { KOVA_FLAG_READ_ONLY = 1, KOVA_FLAG_SETTABLE = 2, KOVA_FLAG_UNLISTED = 8 };

// Which children KOVA_get_child_tags lists. A link counts as what it points to.
enum KOVA_child_selector {
    KOVA_SELECT_GROUPS = 1,
    KOVA_SELECT_PROPERTIES = 2,
    KOVA_SELECT_ACTIONS = 3,
    KOVA_SELECT_READ_ONLY = 5,
    KOVA_SELECT_WRITABLE = 6,
    KOVA_SELECT_WRITABLE_LISTED = 7,
};

// Bounds are lengths for strings and values for integers; for the other datatypes they are only reported.
typedef struct KOVA_param {
    char mandatory;
    char param_name[KOVA_NAME_SIZE];
    char param_desc[KOVA_DESC_SIZE];
    char datatype;
    char list[KOVA_VALUE_SIZE];
    int32_t minval;
    int32_t maxval;
} KOVA_param;

typedef struct KOVA_param_info {
    int param_count;
    KOVA_param params[KOVA_MAX_PARAMS];
} KOVA_param_info;

// The last three members are filled for properties only.
typedef struct KOVA_node_info {
    char node_desc[KOVA_DESC_SIZE];
    char node_type;
    char data_type;
    int32_t minval;
    int32_t maxval;
} KOVA_node_info;

// The command that created a group or a link, the group that it ran on, and its parameters.
typedef struct KOVA_persistency_info {
    node_tag_t action;
    node_tag_t context;
    char params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE];
} KOVA_persistency_info;

#pragma GCC visibility push(default)

// The first client to open the library builds the model, and the last one to close it frees it.
KOVA_status_t KOVA_init(void);
KOVA_status_t KOVA_exit(void);

// For a service with clients of its own: check the model against the host when the first one attaches, and switch
// beacons and loop-back modes off when the last one has gone.
KOVA_status_t backend_client_init(int client_count);
void backend_client_exit(int client_count);

// An instance is named by its class and its number, as in "Target3". Names are matched without regard to case.
KOVA_status_t KOVA_get_node_tag(node_tag_t parent, const char* name, node_tag_t* tag, int type);

// `name` holds KOVA_NAME_SIZE bytes. `type` must be the node's type.
KOVA_status_t KOVA_get_node_name(node_tag_t tag, char* name, int type);
KOVA_status_t KOVA_get_parent_tag(node_tag_t tag, node_tag_t* parent);

// `count` brings the capacity of `tags` and returns the number stored; KOVA_STATUS_SMALL_ARRAY when they do not fit.
KOVA_status_t KOVA_get_child_tags(node_tag_t tag, node_tag_t* tags, int* count, int selector);

// The numbers of a class's instances in ascending order. `numbers` holds KOVA_MAX_INSTANCES.
KOVA_status_t KOVA_get_valid_instances(node_tag_t parent, const char* class_name, int* numbers, int* count);

// `value` holds KOVA_VALUE_SIZE bytes, whatever `length` says. A set rewrites an IPv6 address to its full form.
KOVA_status_t KOVA_get_property_val(node_tag_t group_tag, node_tag_t property_tag, char* value, int length);
KOVA_status_t KOVA_set_property_val(node_tag_t group_tag, node_tag_t property_tag, char* value, int length);

// `params` holds KOVA_MAX_PARAMS slots in the command's declared order. `new_tags` is null, or a cleared array of
// KOVA_MAX_NEW_TAGS that receives the tags of the instances that the command creates.
KOVA_status_t KOVA_do_action(node_tag_t context_tag, node_tag_t action_tag, char (*params)[KOVA_VALUE_SIZE],
                             node_tag_t* new_tags);

// Brings a group's instances up to date. Fails, with the last status set, when they could not be for a reason that the
// library gives, as when a record file cannot be read; the group then stays as it stood.
KOVA_status_t KOVA_refresh_group(node_tag_t tag);

KOVA_status_t KOVA_get_node_description(node_tag_t tag, KOVA_node_info* info);
KOVA_status_t KOVA_get_param_info(node_tag_t action_tag, KOVA_param_info* info);

// The groups and links that commands created, oldest first. `count` is as for KOVA_get_child_tags.
KOVA_status_t KOVA_get_persistent_nodes(node_tag_t* tags, int* count);
KOVA_status_t KOVA_get_persistence_info(node_tag_t tag, KOVA_persistency_info* info);

// `message` holds KOVA_MESSAGE_SIZE bytes.
KOVA_status_t KOVA_get_last_status(KOVA_status_t* code, char* message);

// For a client that refuses a request of its own caller before it reaches the library: records the reason as the last
// status, as the library records the reasons of its own refusals, and writes it to the log at error level as
// "<caller>:<message>". Returns KOVA_STATUS_FAILURE, as the refusal does; with a null `caller` or `message` it changes
// nothing.
KOVA_status_t KOVA_set_last_status(const char* caller, KOVA_status_t code, const char* message);

// The number of the library's live allocations.
extern int kova_counter;

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
