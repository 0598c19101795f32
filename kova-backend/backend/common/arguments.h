// A command's six parameter slots: as its handler reads them, and as one handler fills them for another.
#pragma once

#include "kova/model.h"
#include "kova/validate.h"

#include <initializer_list>

// Name the slots with a plain enum:
//     enum { slot_address, slot_port };
//     const Arguments arguments(command, params);
//     const auto port = arguments.number(slot_port, default_port);
class Arguments {
public:
    Arguments(const node* command, ConstParams params) : command_(command), params_(params) {}

    // A slot that was left out is empty, or still carries its mark when the handler is called directly.
    bool given(size_t slot) const
    {
        return params_ && params_[slot][0] != '\0' && params_[slot][0] != KOVA_PARAM_ABSENT;
    }

    const char* text(size_t slot, const char* absent = "") const { return given(slot) ? params_[slot] : absent; }

    // Compares in any case.
    bool is(size_t slot, std::string_view word) const { return equal_caseless(text(slot), word); }

    // As read_number, with the bounds that the command declares. Without a result the last status has been set.
    std::optional<int32_t> number(size_t slot, int32_t absent = 0, int base = 10) const
    {
        return given(slot) ? read_param_number(command_, params_, slot, absent, base) : absent;
    }

    // For a slot that goes into a record file: see check_record_field.
    bool fits_record(size_t slot, FieldKind kind = FieldKind::text) const
    {
        return check_record_field(text(slot), kind) == KOVA_STATUS_SUCCESS;
    }

private:
    const node* command_;
    ConstParams params_;
};

// `Slots slots{name, address, port};` leaves the rest empty, and passes for Params.
class Slots {
public:
    Slots() = default;
    Slots(std::initializer_list<std::string_view> texts)
    {
        for (size_t slot = 0; slot < texts.size() && slot < KOVA_MAX_PARAMS; ++slot)
            set(slot, texts.begin()[slot]);
    }

    void set(size_t slot, std::string_view text) { copy_value(slots_[slot], text); }

    operator Params() { return slots_; }
    operator ConstParams() const { return slots_; }

private:
    char slots_[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {};
};

inline void clear_slots(Params params)
{
    memset(params, 0, KOVA_MAX_PARAMS * sizeof *params);
}

// Runs the handler of one of the group's commands, without the checks that a client's call goes through.
inline KOVA_status_t run_command(node* group, std::string_view name, Slots slots = {})
{
    node* const command = find_command(group, name);
    if (!command || !command->u.act->func)
        return KOVA_STATUS_FAILURE;
    return command->u.act->func(group, command, slots);
}
