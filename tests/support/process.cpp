#include "tests/support/process.h"

#include "tests/support/host.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

std::vector<char*> pointers_to(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> behind(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

} // namespace

Process::Process(const FileTree& files, const std::vector<std::string>& arguments)
{
    std::vector<std::string> variables{"NRV_HOST_ROOT=" + files.root()};
    if (const char* path = std::getenv("PATH"))
        variables.push_back(std::string("PATH=") + path);

    int ends[2];
    int inputs[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    if (pipe2(inputs, O_CLOEXEC) != 0) {
        close(ends[0]);
        close(ends[1]);
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputs[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    const int error = posix_spawnp(&pid_, arguments.at(0).c_str(), &actions, nullptr, pointers_to(arguments).data(),
                                   pointers_to(variables).data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    close(inputs[0]);
    if (error != 0) {
        close(ends[0]);
        close(inputs[1]);
        throw std::system_error(error, std::generic_category(), arguments[0]);
    }
    output_ = fdopen(ends[0], "r");
    input_ = inputs[1];
}

Process::~Process()
{
    signal(SIGKILL);
    wait();
    std::fclose(output_);
    close(input_);
}

void Process::write_line(const std::string& line) const
{
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::system_error(errno, std::generic_category(), "write");
}

std::optional<std::string> Process::read_line()
{
    std::string line;
    for (int character = 0; (character = std::fgetc(output_)) != '\n'; line += static_cast<char>(character))
        if (character == EOF)
            return line.empty() ? std::nullopt : std::optional(line);
    return line;
}

std::vector<std::string> Process::read_lines(const std::string& last)
{
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = read_line()) {
        lines.push_back(*line);
        if (!last.empty() && *line == last)
            break;
    }
    return lines;
}

void Process::signal(int number) const
{
    if (pid_ != 0)
        kill(pid_, number);
}

int Process::wait()
{
    int status = 0;
    const bool ended = pid_ != 0 && waitpid(std::exchange(pid_, 0), &status, 0) > 0;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> as_32_bit(const std::string& program, const std::vector<std::string>& arguments)
{
    return behind({source_path("scripts/run32"), release_path(program)}, arguments);
}

namespace {

const FileTree& laid_out(const FileTree& files, void (*lay_out)(const FileTree&))
{
    if (lay_out)
        lay_out(files);
    return files;
}

} // namespace

RemoteHost::RemoteHost(const std::vector<std::string>& arguments, void (*lay_out)(const FileTree&))
    : nrvsim(laid_out(files, lay_out), behind({release_path("bin/nrvsim")}, arguments)),
      start_up_lines(nrvsim.read_lines("ready"))
{
    if (start_up_lines.empty() || start_up_lines.back() != "ready")
        throw std::runtime_error("nrvsim did not start: " + testing::PrintToString(start_up_lines));
}

std::vector<std::string> RemoteHost::request(const std::string& line)
{
    nrvsim.write_line(line);
    std::vector<std::string> answer = nrvsim.read_lines("ready");
    if (answer.empty() || answer.back() != "ready")
        throw std::runtime_error("nrvsim did not carry out '" + line + "': " + testing::PrintToString(answer));
    answer.pop_back();
    return answer;
}

std::vector<std::string> RemoteHost::run_client(const std::string& name,
                                                const std::vector<std::string>& arguments) const
{
    Process client(files, as_32_bit("test-clients/" + name, arguments));
    std::vector<std::string> lines = client.read_lines();
    EXPECT_EQ(client.wait(), 0) << testing::PrintToString(lines);
    return lines;
}
