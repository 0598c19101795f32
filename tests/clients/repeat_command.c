// Opens the library and runs one command of a group many times, as a user's script would. Each round that fails is
// printed with its status and last status, and the last line counts them. In a parameter's value, "{n}" stands for
// the round's number in six digits, so that each round may add another target or give another secret.
//
// usage: repeat_command ROUNDS GROUP-PATH COMMAND [NAME=VALUE]...
#include "kova_api.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char round_marker[] = "{n}";

static int find_group(const char* path, node_tag_t* tag)
{
    char names[KOVA_VALUE_SIZE];
    snprintf(names, sizeof names, "%s", path);
    *tag = KOVA_ROOT_TAG;
    for (const char* name = strtok(names, "/"); name; name = strtok(NULL, "/"))
        if (KOVA_get_node_tag(*tag, name, tag, KOVA_NODE_GROUP) != KOVA_STATUS_SUCCESS)
            return 0;
    return 1;
}

// The slot of each parameter that is named is found once; the values are filled again in each round.
static int slot_of(const KOVA_param_info* declared, const char* name, size_t length)
{
    for (int slot = 0; slot < declared->param_count; ++slot)
        if (strlen(declared->params[slot].param_name) == length &&
            strncmp(declared->params[slot].param_name, name, length) == 0)
            return slot;
    return -1;
}

static void fill_slot(char* slot, const char* value, unsigned round)
{
    const char* const marker = strstr(value, round_marker);
    memset(slot, 0, KOVA_VALUE_SIZE);
    if (marker)
        snprintf(slot, KOVA_VALUE_SIZE, "%.*s%06u%s", (int)(marker - value), value, round,
                 marker + strlen(round_marker));
    else
        snprintf(slot, KOVA_VALUE_SIZE, "%s", value);
}

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const unsigned rounds = (unsigned)strtoul(argv[1], NULL, 10);
    if (KOVA_init() != KOVA_STATUS_SUCCESS) {
        puts("the library did not open");
        return 1;
    }

    node_tag_t group, command;
    static KOVA_param_info declared;
    if (!find_group(argv[2], &group) ||
        KOVA_get_node_tag(group, argv[3], &command, KOVA_NODE_ACTION) != KOVA_STATUS_SUCCESS ||
        KOVA_get_param_info(command, &declared) != KOVA_STATUS_SUCCESS) {
        printf("there is no %s/%s\n", argv[2], argv[3]);
        return 1;
    }
    int slots_named[KOVA_MAX_PARAMS];
    const char* values[KOVA_MAX_PARAMS];
    const int named = argc - 4;
    for (int i = 0; i < named; ++i) {
        const char* const equals = strchr(argv[4 + i], '=');
        slots_named[i] = equals && i < KOVA_MAX_PARAMS ? slot_of(&declared, argv[4 + i], equals - argv[4 + i]) : -1;
        if (slots_named[i] < 0) {
            printf("%s has no parameter %s\n", argv[3], argv[4 + i]);
            return 1;
        }
        values[i] = equals + 1;
    }

    unsigned failed = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        char parameters[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE];
        memset(parameters, KOVA_PARAM_ABSENT, sizeof parameters);
        for (int i = 0; i < named; ++i)
            fill_slot(parameters[slots_named[i]], values[i], round);

        const KOVA_status_t status = KOVA_do_action(group, command, parameters, NULL);
        if (status != KOVA_STATUS_SUCCESS) {
            KOVA_status_t last_status = 0;
            char message[KOVA_MESSAGE_SIZE] = "";
            KOVA_get_last_status(&last_status, message);
            printf("round %u: status %d, last status %d: %s\n", round, status, last_status, message);
            ++failed;
        }
    }
    printf("%u of %u failed\n", failed, rounds);
    return KOVA_exit() != KOVA_STATUS_SUCCESS || kova_counter != 0;
}
