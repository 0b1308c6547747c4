// Writes the hostile inputs into a folder, one sub-folder per reader:
//   build/bin/make_hostile_inputs tests/data/hostile
// The files there are the seeds that hostile_inputs_tests checks.

#include <optional>
#include <string>

#include "orvo/command_line.hpp"
#include "tests/hostile/hostile_inputs.hpp"

int main(int argc, char** argv) {
  namespace po = boost::program_options;
  orvo::cli::Program program({"make_hostile_inputs", "FOLDER",
                              "Writes the hostile inputs of every reader into FOLDER/<reader>/,\n"
                              "made with the project's own writers and then damaged."});
  program.options().add_options()("folder", po::value<std::string>()->required(), "output folder");
  program.positional("folder");
  program.log_level(std::nullopt);
  return program.run(argc, argv, [](const po::variables_map& vm) {
    kest_hostile::write_hostile_inputs(vm["folder"].as<std::string>());
    return 0;
  });
}
