// SPDX-License-Identifier: GPL-3.0-or-later
// Name look-up against a name server that never answers. The test runs in a
// child process with a network and mount namespace of its own: its loopback
// carries a silent name server on port 53, and a private resolv.conf is
// mounted over the system's for that process only, so the machine's own
// settings are neither used nor touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/TempDir.h"
#include "online/HTTP.h"
#include "platform/System.h"

namespace {

// How the child ends.
enum ChildExit {
    Child_Ok = 0,
    Child_TooSlow = 1,
    Child_NoQuery = 2,
    Child_Setup = 3,
    Child_NoNamespaces = 4,
    Child_Connected = 5,
};

bool WriteText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Network and mount namespaces of our own (in a user namespace too when we
// are not root), with the loopback up.
ChildExit EnterPrivateNetwork() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) return Child_NoNamespaces;
    if (uid != 0 && !(WriteText("/proc/self/setgroups", "deny") &&
                      WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                      WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
        return Child_NoNamespaces;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Child_NoNamespaces;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request = {};
    snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    return up ? Child_Ok : Child_Setup;
}

int BoundSocket(int type, unsigned short port) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

ChildExit RunChild(const std::string& resolvConf) {
    if (ChildExit e = EnterPrivateNetwork(); e != Child_Ok) return e;
    if (mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return Child_Setup;
    // The silent name server: queries arrive and are never read or answered.
    int udp = BoundSocket(SOCK_DGRAM, 53);
    int tcp = BoundSocket(SOCK_STREAM, 53);
    if (udp < 0 || tcp < 0 || listen(tcp, 16) != 0) return Child_Setup;

    KW::WebAccess web(false);
    web.request_timeout_ms = 1000;
    const double start = KW::GetTimeSinceBoot();
    const bool opened = web.Open("http://scores.pipwhirl-lookup.example:8080/table");
    const double elapsed = KW::GetTimeSinceBoot() - start;
    if (opened) return Child_Connected;
    char query[512];
    if (recv(udp, query, sizeof query, MSG_DONTWAIT) <= 0) return Child_NoQuery;
    // The resolver alone would wait 30 s per attempt; the request gives up
    // after its own second (the margin is for a busy machine).
    return elapsed < 10.0 ? Child_Ok : Child_TooSlow;
}

TEST(NameLookup, SilentNameServerCostsNoMoreThanTheRequestTimeOut) {
    TempDir dir;
    dir.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunChild(dir / "resolv.conf"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    switch (WEXITSTATUS(status)) {
        case Child_Ok:
            break;
        case Child_NoNamespaces:
            GTEST_SKIP() << "no private network and mount namespaces here";
        case Child_TooSlow:
            FAIL() << "the look-up held the request past its time-out";
        case Child_NoQuery:
            FAIL() << "the stub name server was never asked";
        case Child_Connected:
            FAIL() << "the request succeeded without an answer";
        default:
            FAIL() << "setting up the private network failed (" << WEXITSTATUS(status) << ")";
    }
}

}  // namespace
