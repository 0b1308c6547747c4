#pragma once
/// The command-line convention of every program the project ships:
/// `--help`/`-h` prints the usage on standard output (exit 0); a bad command
/// line prints "<program>: error: <text>" and the usage on standard error
/// (exit 2); any other failure prints "<program>: error: <text>" on standard
/// error (exit 1). Log records go to standard error, so standard output
/// carries results only.
///
///   orvo::cli::Program program({"bench_x", "[size]", "Times x.\nPrints ..."});
///   program.options().add_options()("size", po::value<long long>()->default_value(100), "...");
///   program.positional("size");
///   return program.run(argc, argv, [](const po::variables_map& vm) { ...; return 0; });

#include <boost/program_options.hpp>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "orvo/log/logger.hpp"

namespace orvo::cli {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

/// A command line the program cannot run with; reported with the usage and
/// exit code 2. Throw it from a program body for checks the options library
/// cannot make (ranges, combinations).
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// What the usage says about a program.
struct Usage {
  std::string name;      ///< as in every message, e.g. "laminate_demo"
  std::string synopsis;  ///< after the name, e.g. "[options] [document]"
  std::string summary;   ///< what it does, what it prints, how long it runs
};

class Program {
public:
  /// `caption` heads the option list of the usage.
  explicit Program(Usage usage, const std::string& caption = "Options");

  /// The options; "help,h" is declared already.
  boost::program_options::options_description& options() { return options_; }
  /// Makes the option `name` (declared before) take the next `max_count`
  /// positional arguments (-1: all that remain). Positional arguments
  /// beyond the declared ones are errors.
  Program& positional(const std::string& name, int max_count = 1);
  /// Least severity of the log records written to standard error once the
  /// command line is accepted; none leaves logging to the program.
  Program& log_level(std::optional<orvo::log::severity_level> level);
  /// Exit code of a bad command line, for programs whose code 2 already
  /// means something else.
  Program& usage_exit_code(int code);

  /// Parses the command line and runs `body`; returns the exit code (see
  /// the file comment). Never lets an exception out.
  int run(int argc, const char* const* argv,
          const std::function<int(const boost::program_options::variables_map&)>& body) const;

  void print_usage(std::ostream& out) const;
  const std::string& name() const { return usage_.name; }

private:
  Usage usage_;
  boost::program_options::options_description options_;
  boost::program_options::positional_options_description positional_;
  std::optional<orvo::log::severity_level> log_level_ = orvo::log::warning;
  int usage_exit_code_ = exit_usage;
};

/// The integer option `name`, refused (`UsageError`) outside [min, max].
long long bounded(const boost::program_options::variables_map& vm, const std::string& name,
                  long long min, long long max);

/// Throws std::runtime_error naming `what` and `path` unless `path` is an
/// existing, non-empty regular file (or a link to one).
void require_input_file(const std::string& path, const std::string& what);

}  // namespace orvo::cli
