// What a script can have happen on the simulated host. Each request prints what came of it.
#pragma once

#include "sim/host.h"

namespace nrvsim {

void report_functions(sim::Host& host);

// `root` is the host's "/". Throws when there is no such request, or when it cannot be carried out.
void carry_out(const std::string& request, sim::Host& host, const std::string& root);

} // namespace nrvsim
