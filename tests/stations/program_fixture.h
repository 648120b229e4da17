#pragma once
// The fixture of the tests that run the built kavuno-stations: a copy of it in a throw-away
// program directory with an empty stream directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include "child_program.h"
#endif
#include "run_program.h"
#include "support/temp_dir.h"

namespace kavuno::stations {

/// The text of a playlist as the program writes it.
inline std::string playlist(const std::string& name, const std::string& address)
{
    return "#EXTM3U\n#EXTINF:-1," + name + "\n" + address + "\n";
}

class StationsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(program_dir() / "streams");
        std::filesystem::copy_file(KAVUNO_STATIONS_EXE, program());
    }

    std::filesystem::path program_dir() const { return root_.path() / "program"; }
    std::filesystem::path program() const
    {
        return program_dir() / std::filesystem::path(KAVUNO_STATIONS_EXE).filename();
    }
    std::filesystem::path streams() const { return program_dir() / "streams"; }
    const test_support::TempDir& root() const { return root_; }

    /// The program run in the root directory, in English whatever the environment says, with no
    /// COLUMNS or KAVUNO_STATIONS_SERVER but those `env` sets.
    stations_test::RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const
    {
        return stations_test::run_program(program(), args, root_.path(), environment(env));
    }

#ifndef _WIN32
    /// The program started as run() starts it, `setup` made before, to be watched as it runs.
    std::unique_ptr<stations_test::ChildProgram> start(const std::vector<std::string>& args,
                                                       const std::vector<std::string>& env = {},
                                                       const stations_test::ChildSetup& setup = {}) const
    {
        return std::make_unique<stations_test::ChildProgram>(program(), args, root_.path(), environment(env), setup);
    }
#endif

    std::vector<std::string> stream_names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(streams()))
            names.push_back(test_support::utf8_text(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string stream(const std::string& name) const
    {
        return root_.read("program/streams/" + name);
    }

private:
    static std::vector<std::string> environment(const std::vector<std::string>& env)
    {
        std::vector<std::string> all = {"LANGUAGE", "LC_ALL",  "LC_MESSAGES",
                                        "LANG",     "COLUMNS", "KAVUNO_STATIONS_SERVER"};
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }

    test_support::TempDir root_{"kavuno-stations-test"};
};

}  // namespace kavuno::stations
