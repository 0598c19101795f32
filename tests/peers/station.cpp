/*
 * Sets up a Linux stack behind a TAP device and makes it exchange pings and TCP data with another
 * one. A station gives its device a hardware address and one address for each IP version, all
 * ending in its number. Sockets are made inside the station's namespace and keep belonging to it,
 * so one thread can hold both ends of a connection. Time limits on the sockets turn a stalled
 * transfer into an exception.
 */
#include "tests/peers/station.h"

#include <future>
#include <memory>
#include <netdb.h>
#include <netinet/ether.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>
#include <netinet/ip_icmp.h>

namespace {

constexpr timeval patience{.tv_sec = 10};
constexpr char tcp_port[] = "5001";

const std::string device = std::string(" dev ") + Tap::name;

using SocketAddress = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

SocketAddress socket_address(const std::string& address)
{
    const addrinfo hints{.ai_flags = AI_NUMERICHOST, .ai_socktype = SOCK_STREAM};
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), tcp_port, &hints, &found) != 0)
        throw std::invalid_argument(address);
    return {found, freeaddrinfo};
}

template <typename Value>
void set_option(const Descriptor& socket, int option, const Value& value)
{
    checked(setsockopt(socket.fd(), SOL_SOCKET, option, &value, sizeof value), "setsockopt");
}

// The connection inherits the listener's time limits.
std::string accept_and_read(const Descriptor& listener)
{
    const Descriptor connection{accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC), "accept"};
    std::string bytes;
    char piece[1 << 16];
    // A size of 0 means that the sender has shut down its side. A timeout is negative and throws.
    while (const ssize_t size = checked(recv(connection.fd(), piece, sizeof piece, 0), "recv"))
        bytes.append(piece, size);
    return bytes;
}

} // namespace

Station::Station(unsigned number, const sim::Mac& mac, Tap::Offloads offloads) : tap(network, offloads), number_(number)
{
    network.run("ip link set" + device + " up address " + ether_ntoa(reinterpret_cast<const ether_addr*>(mac.data())));
    network.run("ip address add " + address(IpVersion::v4) + "/24" + device);
    // With nodad the address can be used at once, without first waiting for the check for
    // duplicates.
    network.run("ip address add " + address(IpVersion::v6) + "/64 nodad" + device);
}

std::string Station::address(IpVersion version) const
{
    return (version == IpVersion::v4 ? "192.0.2." : "2001:db8::") + std::to_string(number_);
}

void Station::set_mtu(unsigned mtu) const
{
    network.run("ip link set" + device + " mtu " + std::to_string(mtu) + " && ip neighbour flush" + device);
}

void Station::ping(const Station& other, IpVersion version, unsigned packet_size) const
{
    // The size given to ping excludes the headers. A packet of 49 bytes leaves 49 - 20 - 8 = 21
    // over IPv4 and 49 - 40 - 8 = 1 over IPv6. Anything below 48 would wrap around there.
    const size_t headers = (version == IpVersion::v4 ? sizeof(iphdr) : sizeof(ip6_hdr)) + sizeof(icmphdr);
    const std::string report = network.run("ping -n -q -c 3 -l 3 -W 10 -s " + std::to_string(packet_size - headers) +
                                           " " + other.address(version));
    // ping reports success even when some replies are missing, so its summary is checked. A
    // duplicate reply puts more text between these words and fails too.
    if (report.find("3 received, 0% packet loss") == report.npos)
        throw std::runtime_error(report);
}

Descriptor Station::tcp_socket(int family) const
{
    const NetworkNamespace::Visit inside{network};
    return {socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"};
}

std::string Station::send(const Station& other, IpVersion version, std::string_view bytes) const
{
    const SocketAddress to = socket_address(other.address(version));
    const Descriptor listener = other.tcp_socket(to->ai_family);
    set_option(listener, SO_REUSEADDR, 1);
    // The limit covers the accept as well. If the connect below throws, the future's destructor
    // waits for the reader, which ends when this time is up.
    set_option(listener, SO_RCVTIMEO, patience);
    checked(bind(listener.fd(), to->ai_addr, to->ai_addrlen), "bind");
    checked(listen(listener.fd(), 1), "listen");
    // The socket is already listening, so the connect cannot come too early. The listener is
    // passed by reference and is declared before the future, so it outlives the reader.
    std::future<std::string> arrived = std::async(std::launch::async, accept_and_read, std::cref(listener));

    const Descriptor connection = tcp_socket(to->ai_family);
    set_option(connection, SO_SNDTIMEO, patience);
    checked(connect(connection.fd(), to->ai_addr, to->ai_addrlen), "connect");
    // One call may take just a part of the bytes, so the rest is offered again.
    while (!bytes.empty())
        bytes.remove_prefix(checked(::send(connection.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), "send"));
    // This ends the other side's reading. Without it the reader would wait until its time limit
    // and fail.
    checked(shutdown(connection.fd(), SHUT_WR), "shutdown");
    return arrived.get();
}
