/*
 * Runs a change in a forked child and kills it at a chosen call, so that a test can examine what a
 * sudden death leaves behind. sweep_kills moves that point onwards until the change ends before
 * reaching it. A child that reaches this host through the socket first waits at a pipe, the gate,
 * until serve has a server listening; any other starts at once on its copy of the process's
 * memory. StoppedHolder is simpler: a process that holds a file lock while it is stopped.
 */
#include "tests/support/kills.h"

#include "platform/link/server.h"

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

std::ostream& operator<<(std::ostream& stream, const KillPoint& point)
{
    // Only the two pure kinds get a name of their own; a narrower or mixed set prints as a plain
    // "call".
    const char* kind = point.calls == user::management_call ? "management call " : "file call ";
    if (point.calls != user::management_call && point.calls != user::any_file_call)
        kind = "call ";
    return stream << kind << point.n;
}

std::ostream& operator<<(std::ostream& stream, const Swept& swept)
{
    return stream << swept.file_calls << " file calls and " << swept.management_calls << " management calls";
}

void die_at(const KillPoint& point)
{
    // `n` counts from 0, so 0 strikes at the first such call. SIGKILL cannot be caught and runs no
    // destructors, so nothing is tidied up.
    Host::user().inject({.calls = point.calls, .skip = point.n, .first = [] { raise(SIGKILL); }});
}

Child::Child(Host& host, const std::function<bool()>& work, Reach reach, std::optional<KillPoint> kill) : host_(host)
{
    // The gate carries the opening message to the child, and `waits` carries its one-byte word
    // back.
    int gate[2] = {-1, -1};
    int waits[2] = {-1, -1};
    if (reach == Reach::socket && (pipe2(gate, O_CLOEXEC) != 0 || pipe2(waits, O_CLOEXEC) != 0))
        throw std::system_error(errno, std::generic_category(), "pipe");
    // The simulation is brought to rest first, as fork copies the memory but only the calling
    // thread.
    host.clock().run_until_idle();
    pid_ = fork();
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        user::Environment& environment = Host::user();
        if (reach == Reach::socket) {
            // The child drops the parent's ends. If it kept the gate's writing end, its read below
            // could not see the parent close the gate.
            close(gate[1]);
            close(waits[0]);
            // The gate opens with "+", or with "~" and the path of a lock at whose first request, while it is held,
            // this process is to say so.
            char opening = 0;
            if (read(gate[0], &opening, 1) != 1)
                _exit(1);
            std::string lock;
            // The message "~/a/lock" with a newline after it gives the lock "/a/lock", while "+"
            // leaves the name empty and sets no fault.
            for (char next = 0; opening == '~' && read(gate[0], &next, 1) == 1 && next != '\n';)
                lock += next;
            // As a program of its own would start, with this host's files.
            const std::string root = environment.root;
            const std::string host_name = environment.host_name;
            environment.reset();
            environment.root = root;
            environment.host_name = host_name;
            if (!lock.empty())
                environment.inject({.calls = user::file_lock,
                                    .subject = lock,
                                    .times = user::Fault::always,
                                    .error = 0,
                                    .first = [&host, lock, told = std::make_shared<int>(waits[1])] {
                                        // A request for a free lock stays silent, so the parent
                                        // hears only of one that meets a holder. `told` is shared
                                        // by all copies of this callback and turns to -1 after the
                                        // word is sent, so it is sent once.
                                        if (*told < 0 || !host.files.is_locked(lock))
                                            return;
                                        if (write(*told, "w", 1) != 1)
                                            _exit(1);
                                        close(std::exchange(*told, -1));
                                    }});
        }
        if (reach == Reach::copy) {
            // Copies run side by side, and one that waits for a lock that another holds must give it real time to end
            // its change, as on a host. The virtual clock still moves as before.
            environment.sleep_us = [advance = environment.sleep_us](uint64_t duration) {
                std::this_thread::sleep_for(std::chrono::microseconds(duration));
                advance(duration);
            };
        }
        if (kill)
            die_at(*kill);
        // _exit skips the exit handlers and static destructors that the child has inherited from
        // the test program.
        _exit(work() ? 0 : 1);
    }
    if (reach == Reach::socket) {
        // The parent drops the child's ends, so a read from `waits` ends when the child is gone.
        close(gate[0]);
        close(waits[1]);
        gate_ = gate[1];
        waits_ = waits[0];
    }
}

Child::~Child()
{
    // One that was never let run has nothing to be served.
    if (pid_ != 0)
        kill(pid_, SIGKILL);
    // The child is reaped before the server goes, so it does not lose the server in the middle of
    // a call. This thread blocks inside `outside`, because the server's handler calls into the
    // host in the meantime.
    host_.clock().outside([&] {
        if (pid_ != 0)
            waitpid(std::exchange(pid_, 0), nullptr, 0);
        server_.reset();
    });
    for (int* end : {&gate_, &waits_})
        if (*end >= 0)
            close(std::exchange(*end, -1));
}

void Child::serve(const std::string& gate_message)
{
    // The server must exist before the gate opens, as the child may make a call as soon as it has
    // read the message.
    server_.emplace(host_.files.root() + mgmt_link::socket_path,
                    [this](const mgmt_link::Call& call) { return host_.call(call); });
    EXPECT_EQ(write(gate_, gate_message.data(), gate_message.size()), static_cast<ssize_t>(gate_message.size()));
    // From here on a `gate_` of -1 tells the other methods that the child has been let run.
    close(std::exchange(gate_, -1));
}

bool Child::run_until_it_waits_for(const std::string& lock)
{
    // A newline ends the name in the gate message, so the name itself cannot contain one.
    if (gate_ < 0 || lock.empty() || lock.find('\n') != std::string::npos) {
        ADD_FAILURE() << "only a child that reaches through the socket and has not run yet can be run beside";
        return false;
    }
    // The child writes to the pipe when it asks for the lock while it is held, and the pipe ends when the child does.
    serve("~" + lock + "\n");
    // One byte means that the child met the held lock, and 0 that it ended without doing so. A
    // read that a signal interrupts is repeated.
    ssize_t told = 0;
    host_.clock().outside([&] {
        char word = 0;
        do
            told = read(waits_, &word, 1);
        while (told < 0 && errno == EINTR);
    });
    close(std::exchange(waits_, -1));
    return told == 1;
}

int Child::wait()
{
    // A second call answers -1 too, the same as for a child that a signal ended.
    if (pid_ == 0)
        return -1;
    int status = 0;
    // A child still at the gate would never end, so it is let run now.
    if (gate_ >= 0)
        serve("+");
    if (server_) {
        host_.clock().outside([&] {
            waitpid(pid_, &status, 0);
            server_.reset();
        });
    } else {
        waitpid(pid_, &status, 0);
    }
    if (waits_ >= 0)
        close(std::exchange(waits_, -1));
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slice_name(const std::string& point, int part, int parts)
{
    static const char* const every[] = {"", "", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth"};
    // `parts` goes from 1 to 8 and is the index into `every`, whose first two entries only fill
    // the places.
    if (parts < 1 || parts >= static_cast<int>(std::size(every)) || part < 0 || part >= parts)
        throw std::invalid_argument("no name for slice " + std::to_string(part) + " of " + std::to_string(parts));
    if (parts == 1)
        return "Every" + point;
    if (parts == 2)
        return (part == 0 ? "Even" : "Odd") + point + "s";
    // Part 1 of 3 with the point "Call" gives "EveryThirdCallFrom1"; part 0 of 2 gives "EvenCalls"
    // above.
    return "Every" + std::string(every[parts]) + point + "From" + std::to_string(part);
}

Swept sweep_kills(Host& host, const KillSweep& sweep)
{
    // A change that makes more calls than this is taken to be looping.
    constexpr int most_calls = 100000;

    Swept swept;
    for (const auto& [kind, count] : {std::pair{user::any_file_call, &swept.file_calls},
                                      std::pair{user::management_call, &swept.management_calls}}) {
        if (!(sweep.kinds & kind))
            continue;
        // Part 1 of 3 tries the calls 1, 4, 7 and so on, so sweeps over parts 0, 1 and 2 together
        // try each call once.
        for (KillPoint point{.calls = sweep.kinds & kind, .n = sweep.part};; point.n += sweep.parts) {
            if (point.n >= most_calls) {
                ADD_FAILURE() << "the change was still running at " << point;
                break;
            }
            // Changes to memory die with a child, but its changes to files stay, so `prepare` has
            // to put those back before each run.
            if (sweep.prepare)
                sweep.prepare();
            const int status = Child(
                                   host,
                                   [&] {
                                       sweep.change();
                                       return true;
                                   },
                                   sweep.reach, point)
                                   .wait();
            const bool killed = status == -1;
            EXPECT_TRUE(killed || status == 0) << "at " << point << " the child ended with " << status;
            // The check also hears of the last run, which was not killed and so shows the finished
            // change.
            sweep.check(point, killed);
            if (!killed)
                break;
            // Only kills are counted: a change with 7 calls, swept as part 0 of 3, is struck at 0,
            // 3 and 6 and gives 3.
            ++*count;
        }
    }
    return swept;
}

StoppedHolder::StoppedHolder(const Host& host, const std::string& lock)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("no pipe");
    process_ = fork();
    if (process_ == 0) {
        const int fd = open((host.files.root() + lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole_file = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
        // F_SETLK does not wait, so a lock that is already held elsewhere is reported as "-" and
        // the constructor throws.
        const char taken = fd >= 0 && fcntl(fd, F_SETLK, &whole_file) == 0 ? '+' : '-';
        if (write(ready[1], &taken, 1) != 1)
            _exit(1);
        // A stopped process keeps its locks, so this one is held until `end` kills the process.
        raise(SIGSTOP);
        _exit(0);
    }
    char taken = 0;
    const bool told = read(ready[0], &taken, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (!told || taken != '+')
        throw std::runtime_error("the other process did not take the lock");
}

void StoppedHolder::end()
{
    if (process_ <= 0)
        return;
    // SIGKILL ends even a stopped process. Waiting for it ensures that the lock is free when this
    // returns.
    kill(process_, SIGKILL);
    waitpid(std::exchange(process_, 0), nullptr, 0);
}
