// Shows what a binary result file holds:
//   kelvo_rst_tool info r.rst        title, unit system and the table of sets
//   kelvo_rst_tool dump r.rst 2      every container of set 2 (0 or none: the last)
#include <boost/program_options.hpp>

#include <array>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "quobin/kelvo/rst_parser.hpp"

namespace po = boost::program_options;

namespace {

// Prints the header values and one row per set. The parser signals failure by returning false
// without a reason, so the message can name just the path.
int info(const std::string& path) {
  std::vector<quobin::kelvo::RSTParser::SetInfo> sets;
  int n_sets = 0, unit_system = 0;
  std::string title;
  if (!quobin::kelvo::RSTParser().info(path, sets, n_sets, unit_system, title))
    throw std::runtime_error(path + " is no readable result file");
  std::cout << "title: " << title << "\nunit_system: " << unit_system << "\nsets: " << n_sets
            << "\nset time load_step substep cumulative_iteration\n";
  // The names bind by position and must follow the order in which the parser fills SetInfo:
  // number, time, load step, substep, iteration.
  for (const auto& [number, time, load_step, substep, iteration] : sets)
    std::cout << number << ' ' << time << ' ' << load_step << ' ' << substep << ' ' << iteration
              << '\n';
  return orvo::cli::exit_ok;
}

// Prints the chosen set with its containers in file order. Reading finishes before the first
// output, so a failed read prints nothing here.
int dump(const std::string& path, int set) {
  std::array<quobin::ResultContainer, quobin::kelvo::num_rst_containers> c;
  bool principal = false;
  // The containers are passed in the order of the parser's parameters, which is also the order of
  // rst_container_names, so c[i] belongs to name i below. The final true asks for the stress and
  // strain containers too.
  quobin::kelvo::RSTParser()(path, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], principal, set,
                             true);
  std::cout << "has_principal_stresses: " << (principal ? 1 : 0) << '\n';
  for (std::size_t i = 0; i < c.size(); ++i) {
    std::cout << quobin::kelvo::rst_container_names[i] << ": " << c[i].size() << " entries\n";
    for (std::size_t e = 0; e < c[i].size(); ++e) {
      // An entry with label 12 and values 0.5 and 1 prints as "  12: 0.5 1"; one without values
      // prints the label and colon.
      std::cout << "  " << c[i].label(e) << ':';
      for (const double v : c[i].entry(e)) std::cout << ' ' << v;
      std::cout << '\n';
    }
  }
  return orvo::cli::exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"kelvo_rst_tool", "info|dump file [set]",
       "Prints what a binary result file holds. info: the title, the unit-system\n"
       "number and one line per result set (number, time, load step, substep,\n"
       "cumulative iteration). dump: every container of one set, an entry per line\n"
       "(label: values); set 0 or none takes the last set."});
  // The default 0 is what the parser takes as the last set, so "dump r.rst" and "dump r.rst 0"
  // print the same.
  program.options().add_options()("command", po::value<std::string>()->required(), "info or dump.")(
      "file", po::value<std::string>()->required(), "The result file.")(
      "set", po::value<int>()->default_value(0), "Result set of dump.");
  // Named in the order of the usage line, command, file and set, so that no option names have to
  // be typed.
  program.positional("command").positional("file").positional("set");
  return program.run(argc, argv, [](const po::variables_map& vm) {
    const std::string command = vm["command"].as<std::string>();
    const std::string path = vm["file"].as<std::string>();
    if (command == "info") {
      // Testing for the default rather than for 0 also refuses an explicit "info r.rst 0".
      if (!vm["set"].defaulted()) throw orvo::cli::UsageError("info takes no set");
      return info(path);
    }
    if (command == "dump") return dump(path, vm["set"].as<int>());
    throw orvo::cli::UsageError("unknown command \"" + command + "\"");
  });
}
