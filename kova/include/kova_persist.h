// Services for clients beside the model's interface: saving and replaying what commands and settings have made of the
// model, and lock files between processes. The library itself uses none of them.
//
// A save text has lines of three kinds. A path is "ROOT" and the names below it, joined by "/".
//     GROUP|path|path of the context|path of the command|parameter|...
//     PROPERTY|path|value
//     SYMLINK|name|path of the parent|path of the destination
// There is no escaping, so a line is left out when one of its fields holds a "|" or a line feed.
#pragma once

#include "kova_api.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct node;

enum KOVA_line_result { KOVA_LINE_END_OF_FILE, KOVA_LINE_READ, KOVA_LINE_TOO_LONG };

#pragma GCC visibility push(default)

// Null when there is no such node. The first name of the path stands for ROOT and is not compared.
struct node* internal_get_node_path(const char* path, int type);

// `path` holds KOVA_VALUE_SIZE bytes.
KOVA_status_t get_full_path(const struct node* n, char* path);

// Writes the groups and links that commands created, oldest first, and then the properties of the other groups from
// `start` down. A property is saved when its flag shares a bit with `flags`. Fails when the text may be incomplete.
KOVA_status_t save_node(struct node* start, FILE* stream, int flags);

// The pieces of save_node.
void dump_node(struct node* n, FILE* stream, int flags);
void dump_group(struct node* group, FILE* stream);
void dump_properties(struct node* group, FILE* stream, int flags);
void dump_static_groups(struct node* group, FILE* stream, int flags);

// Stores each group and link below `start` that a command created at its creation number less one. Those past
// `capacity` are left out.
KOVA_status_t enumerate_nodes(struct node** nodes, size_t capacity, struct node* start);

// Runs the commands, sets the properties and makes the links of a save text, without validation. A line that cannot
// be carried out is skipped, and so is a last line without a line feed.
KOVA_status_t restore_hm(FILE* stream);

// Reads a line without its line feed; it needs two bytes more than its length. After KOVA_LINE_TOO_LONG the stream
// stands at the start of the line again.
int kova_get_line(FILE* stream, char* buffer, size_t size);

// Replaces each separator by NUL and returns the number of fields, which is 0 for a null text.
int kova_split(char* text, char separator);

// A lock is held while its file exists. Taking one waits once, for three seconds; no lock is ever broken.
KOVA_status_t kova_init_acquire_lock(void);
KOVA_status_t kova_init_release_lock(void);
KOVA_status_t kova_acquire_lock(const char* adapter_serial);
KOVA_status_t kova_release_lock(const char* adapter_serial);

// These locks need no preparation, so both do nothing.
KOVA_status_t kova_lock_init(void);
KOVA_status_t kova_lock_free(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
