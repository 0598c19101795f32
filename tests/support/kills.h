// Changes made by a process that dies part-way through them, to show what a crash at each point leaves behind.
#pragma once

#include "platform/link/server.h"
#include "tests/support/host.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <sys/types.h>

// The process is killed just before its call number `n` (from 0) of the kinds `calls`.
struct KillPoint {
    uint32_t calls = user::any_file_call;
    int n = 0;
};

std::ostream& operator<<(std::ostream& stream, const KillPoint& point);

// From now on this process is killed at `point`, its calls being counted from here.
void die_at(const KillPoint& point);

// What a child process works on.
enum class Reach {
    copy,   // its own copy of this process's host, taken when it forks: only the files are shared; its sleeps are real
    socket, // this process's adapter, through the management socket, as another client would reach it
};

// A process forked from this one that runs `work` and ends with 0 when it returns true and with 1 when it returns
// false, unless it is killed at `kill` first. A copy starts at once, so that several can run side by side; one that
// reaches through the socket waits until `wait` serves it, so that only one runs at a time.
//
// The fork waits until no other thread of the host runs, since the child would inherit a lock that one holds.
class Child {
public:
    Child(Host& host, const std::function<bool()>& work, Reach reach = Reach::copy,
          std::optional<KillPoint> kill = std::nullopt);
    Child(const Child&) = delete;
    ~Child();

    // Lets one that reaches through the socket run now, beside this process, until it ends or asks for `lock`, a file
    // lock of the host, while another process holds it. Tells whether it asked; it then waits for the lock, beside
    // this process, and its calls are served until `wait`.
    bool run_until_it_waits_for(const std::string& lock);

    // Its exit status, or -1 when a signal ended it.
    int wait();

private:
    void serve(const std::string& gate_message);

    Host& host_;
    pid_t pid_ = 0;
    int gate_ = -1;  // written when the socket is served
    int waits_ = -1; // written by the child when it asks for a lock that is held, and closed when it ends
    std::optional<mgmt_link::Server> server_;
};

// How many kill points a sweep went through, by kind: the runs that were killed before the change ended.
struct Swept {
    int file_calls = 0;
    int management_calls = 0; // each between one firmware command and the next, or before the first
};

std::ostream& operator<<(std::ostream& stream, const Swept& swept);

struct KillSweep {
    Reach reach = Reach::socket;
    std::function<void()> prepare; // in this process, before each run; may be empty
    std::function<void()> change;  // in the child
    // In this process, after each run: where the child was to die, and whether it did before the change ended.
    std::function<void(const KillPoint& point, bool killed)> check;
    // The calls to be killed at: the management calls, and the file calls or only some kinds of them.
    uint32_t kinds = user::any_file_call | user::management_call;
    // Only the kill points whose number leaves `part` when divided by `parts`, so that a long sweep can be split into
    // parts that together cover every point. Each part still ends with a run that ends by itself.
    int parts = 1;
    int part = 0;
};

// Names by the points that it strikes the slice `part` of a sweep split into `parts` by the points' numbers, counted
// from 0, as `KillSweep` splits its kill points: "EveryFileCall", "EvenFileCalls", "OddFileCalls",
// "EveryThirdFileCallFrom2".
std::string slice_name(const std::string& point, int part, int parts);

// Runs the change in a child killed at its first file call, then in one killed at its second, and so on until a run
// ends by itself; and then likewise at each of its management calls.
Swept sweep_kills(Host& host, const KillSweep& sweep);

// Another process that takes a lock of the host's files and is then stopped, as a debugger may stop it, until it is
// ended. Throws when it could not take the lock.
class StoppedHolder {
public:
    StoppedHolder(const Host& host, const std::string& lock);
    StoppedHolder(const StoppedHolder&) = delete;
    ~StoppedHolder() { end(); }

    void end();

private:
    pid_t process_ = 0;
};
