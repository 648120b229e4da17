#pragma once
// Runs part of a test as the unprivileged user "nobody", for the cases where a test running as
// root would be allowed everything (reading any file, creating any directory).

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kavuno::test_support {

/// Whether this process may do everything, so that permission cases need run_unprivileged.
inline bool running_as_root()
{
    return ::geteuid() == 0;
}

/// Runs `body` in a forked child, as "nobody" when this process is root (as itself otherwise),
/// and returns the text it returned. A text starting with "!" says the child could not do so.
inline std::string run_unprivileged(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "!no pipe";
    pid_t child = ::fork();
    if (child < 0)
        return "!no fork";
    if (child == 0) {
        ::close(channel[0]);
        if (running_as_root()) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                ::_exit(3);
        }
        std::string result = body();
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            ssize_t written = ::write(channel[1], data, left);
            if (written <= 0)
                ::_exit(4);
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "!the child failed with status " + std::to_string(status);
    return result;
}

}  // namespace kavuno::test_support
