// Interrupt vectors, and the thread that delivers them. All of it is guarded by the scheduler's lock.
#pragma once

#include "platform/kernel/pci_device.h"
#include "platform/kernel/scheduler.h"
#include "vmk/interrupt.h"

#include <array>
#include <deque>
#include <optional>

namespace kernel {

inline constexpr unsigned max_vectors = 128;

struct Vector {
    std::optional<vmk_IntrProps> handler;
    bool enabled = false;
    bool pending = false;
    bool running = false;
};

// The vectors of one function.
struct VectorTable {
    InterruptMode mode = InterruptMode::none;
    unsigned allocated = 0;
    std::array<Vector, max_vectors> vectors;
};

// Handlers run on a thread of their own, never on that of the device which raised them.
class InterruptController {
public:
    explicit InterruptController(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~InterruptController();

    // Delivers the vector's interrupt if one is pending and nothing holds it back.
    void consider(const Guard& guard, Vector& vector);
    // While masked, interrupts queue up.
    void set_masked(bool masked);

private:
    void run();

    Scheduler& scheduler_;
    std::deque<Vector*> ready_;
    bool masked_ = false;
    bool stopping_ = false;
    std::unique_ptr<Task> task_;
};

// Stops the run unless the cookie names an allocated vector.
Vector& vector_of(const Guard& guard, vmk_IntrCookie cookie, const char* call);

} // namespace kernel
