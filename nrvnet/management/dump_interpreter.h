// Running the byte-code programs that gather a controller's registers for a core dump.
#pragma once

#include "nrvnet/adapter.h"

#include <span>

struct nrvnet_dumpRequest {
    uint32_t offset; // where in the segment `data` starts
    uint32_t instance;
    uint32_t length;
    std::span<uint8_t> data; // receives what the program dumps
};

// A program with its registers. It has at least cdbc::first_variable words.
using nrvnet_cdbcImage = std::span<uint32_t>;

// Runs the image, which keeps the final registers, and returns its result. It may sleep: a function runs one program
// at a time.
uint32_t nrvnet_cdbc_get_dump(nrvnet_adapter& adapter, const nrvnet_dumpRequest& request, nrvnet_cdbcImage image);
