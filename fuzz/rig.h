// The hosts that the targets run on. To build one takes far longer than most inputs do, so each serves many.
#pragma once

#include "tests/support/iscsi.h"

#include <memory>

// One port, with a NIC and an iSCSI function.
sim::Board small_board(ChipKind chip);

// The library on one adapter, with a stored portal and a session to a target.
struct Rig {
    explicit Rig(const sim::Board& plan);

    Host host;
    sim::Firmware& firmware = host.firmware();
    Library library{host};
};

// How much an input may have changed its rig.
enum class Wear { slight = 1, heavy = 25 };

// The rig for the next input. A worn one is replaced, which also checks that nothing has leaked from it.
// A run keeps to one board.
Rig& rig(const sim::Board& plan, Wear wear = Wear::slight);

// Something that a client can do to one node of the model.
struct Operation {
    enum class Kind { refresh, read, set, run };

    Kind kind;
    std::string path;
    std::string value;     // to set
    Parameters parameters; // to run with

    // Does nothing when the node has gone.
    void perform(const Library& library) const;
};

// Every operation on a group and on all below it, with valid values.
std::vector<Operation> operations_below(const Library& library, const std::string& group);

// Those of a new rig's adapter. The first call must come before the rig is used.
const std::vector<Operation>& every_operation(ChipKind chip);
