// fake_station_directory: the station directory's stand-in as a program, for tests that drive the
// built companion (kavuno-stations --server URL ...).
//
//   fake_station_directory PORTFILE DIR [REQUESTLOG]
//
// Listens on 127.0.0.1 at a free port and writes the port number, with a newline, to PORTFILE
// (complete once it exists: written beside it and renamed). Each file below DIR is the reply for
// the request path of its name: DIR/json/stations/search answers /json/stations/search, with
// status 200 and Content-Type application/json; a file of the same name plus ".status" beside it
// holds another status ("500"), one plus ".hold" makes that path answer nothing and keep the
// connection open. Other paths get 404. With REQUESTLOG, each request's target (path and query as
// sent) is appended to that file as one line as it arrives. Runs until SIGTERM or SIGINT; exit
// status 0 then, 2 for a usage error, 1 when it cannot start.

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "fake_station_directory.h"

namespace {

namespace fs = std::filesystem;
using kavuno::test_support::DirectoryReply;
using kavuno::test_support::FakeRequest;
using kavuno::test_support::FakeStationDirectory;

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FakeStationDirectory::Replies load_replies(const fs::path& directory)
{
    FakeStationDirectory::Replies replies;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const auto& file = entry.path();
        if (!entry.is_regular_file() || file.extension() == ".status" || file.extension() == ".hold")
            continue;
        DirectoryReply reply;
        reply.body = read_file(file);
        auto status_file = fs::path(file.string() + ".status");
        if (fs::exists(status_file))
            reply.status = std::stoi(read_file(status_file));
        reply.hold = fs::exists(fs::path(file.string() + ".hold"));
        replies["/" + fs::relative(file, directory).generic_string()] = std::move(reply);
    }
    return replies;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PORTFILE DIR [REQUESTLOG]\n", argv[0]);
        return 2;
    }
    try {
        // The signals that end the program are taken in turn below, not by handlers.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);

        std::mutex log_mutex;
        std::ofstream log;
        if (argc == 4)
            log.open(argv[3], std::ios::app);
        FakeStationDirectory directory(load_replies(argv[2]), [&](const FakeRequest& request) {
            if (!log.is_open())
                return;
            std::lock_guard lock(log_mutex);
            log << request.target << '\n' << std::flush;
        });

        fs::path port_file(argv[1]);
        fs::path partial(port_file.string() + ".partial");
        std::ofstream(partial) << directory.port() << '\n';
        fs::rename(partial, port_file);

        int signal = 0;
        sigwait(&stop, &signal);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
