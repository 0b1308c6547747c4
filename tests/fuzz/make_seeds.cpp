// Writes the seed corpus of every fuzz target, made with the project's own
// writers, into DIR/<target>/, one file per seed.
#include <boost/filesystem.hpp>

#include <fstream>
#include <iostream>

#include "orvo/command_line.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"

// Each registry entry gets its own folder, and the seeds come from looking up that entry's name,
// so a target added to the registry is picked up here without a change.
int main(int argc, char** argv) {
  namespace fs = boost::filesystem;
  namespace po = boost::program_options;
  orvo::cli::Program program({"kest_fuzz_seeds", "DIR",
                              "Writes the seed corpus of every fuzz target into DIR/<target>/\n"
                              "and prints the number of seeds per target."});
  program.options().add_options()("dir", po::value<std::string>()->required(), "output folder");
  program.positional("dir");
  program.log_level(std::nullopt);
  return program.run(argc, argv, [](const po::variables_map& vm) {
    kest_fuzz::silence_logs();
    for (const auto& target : kest_fuzz::all_targets()) {
      const fs::path dir = fs::path(vm["dir"].as<std::string>()) / target.name;
      // The stream below creates files but not folders, so the folder must exist first; one left
      // by an earlier run is accepted.
      fs::create_directories(dir);
      const auto seeds = kest_fuzz::seeds_of(target.name);
      // Seed `a` of `model_file` lands in DIR/model_file/seed_a. A file of that name is
      // overwritten, while seeds under other names stay.
      for (const auto& [name, bytes] : seeds)
        std::ofstream((dir / ("seed_" + name)).string(), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::cout << target.name << ": " << seeds.size() << " seeds\n";
    }
    return orvo::cli::exit_ok;
  });
}
