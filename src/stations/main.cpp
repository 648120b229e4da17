// kavuno-stations: fills the launcher's stream directory. Everything but this lives in
// kavuno_stations_core.

#include <string>
#include <vector>

#include "platform/program.h"
#include "stations/program.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args = kavuno::platform::command_line_arguments(argc, argv);
    return kavuno::stations::run_program(args);
}
