/*
 * Gives command-line programs one frame for parsing, help, logging and exit codes. A program
 * declares its options first and then calls run, which parses, starts logging if a level is set
 * and passes the parsed values to the body. Exceptions from either stage become a message on
 * standard error and an exit code. The two free functions are checks for a body to call, and what
 * they throw ends in those same handlers.
 */
#include "orvo/command_line.hpp"

#include <boost/filesystem.hpp>
#include <iostream>

namespace po = boost::program_options;

namespace orvo::cli {

Program::Program(Usage usage, const std::string& caption)
    : usage_(std::move(usage)), options_(caption) {
  options_.add_options()("help,h", "print this help and exit");
}

Program& Program::positional(const std::string& name, int max_count) {
  positional_.add(name.c_str(), max_count);
  return *this;
}

Program& Program::log_level(std::optional<orvo::log::severity_level> level) {
  log_level_ = level;
  return *this;
}

Program& Program::usage_exit_code(int code) {
  usage_exit_code_ = code;
  return *this;
}

// The summary gets a closing newline only if it is non-empty and lacks one, so the blank line
// before the options looks the same either way.
void Program::print_usage(std::ostream& out) const {
  out << "usage: " << usage_.name << (usage_.synopsis.empty() ? "" : " ") << usage_.synopsis
      << "\n\n"
      << usage_.summary << (usage_.summary.empty() || usage_.summary.back() == '\n' ? "" : "\n")
      << "\n"
      << options_;
}

int Program::run(int argc, const char* const* argv,
                 const std::function<int(const po::variables_map&)>& body) const {
  // Only exit_usage prints the usage, and it is then replaced by the configured code; other codes
  // pass through unchanged.
  const auto fail = [&](int code, const std::string& text) {
    std::cerr << usage_.name << ": error: " << text << "\n";
    if (code != exit_usage) return code;
    print_usage(std::cerr);
    return usage_exit_code_;
  };
  po::variables_map vm;
  try {
    po::store(po::command_line_parser(argc, argv).options(options_).positional(positional_).run(),
              vm);
    // Must precede notify, which throws when a required option is missing; help would otherwise
    // fail without the full command line.
    if (vm.count("help")) {
      print_usage(std::cout);
      return exit_ok;
    }
    po::notify(vm);
  } catch (const std::exception& e) {
    return fail(exit_usage, e.what());
  }
  try {
    if (log_level_) orvo::log::log_to_console(*log_level_);
    return body(vm);
  } catch (const UsageError& e) {
    return fail(exit_usage, e.what());
  } catch (const po::error& e) {
    return fail(exit_usage, e.what());
  } catch (const std::exception& e) {
    return fail(exit_failure, e.what());
  } catch (...) {
    return fail(exit_failure, "unknown exception");
  }
}

// The option must be declared as long long and hold a value, or as() throws. Both limits are
// allowed: 1 to 10 accepts 10.
long long bounded(const po::variables_map& vm, const std::string& name, long long min,
                  long long max) {
  const long long value = vm[name].as<long long>();
  if (value < min || value > max)
    throw UsageError("--" + name + " must be between " + std::to_string(min) + " and " +
                     std::to_string(max) + ", not " + std::to_string(value));
  return value;
}

void require_input_file(const std::string& path, const std::string& what) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw std::runtime_error(what + " \"" + path + "\" does not exist");
  if (fs::is_directory(status))
    throw std::runtime_error(what + " \"" + path + "\" is a folder, not a file");
  if (!fs::is_regular_file(status))
    throw std::runtime_error(what + " \"" + path + "\" is not a regular file");
  // A failed size query sets `ec` and is not mistaken for an empty file.
  if (fs::file_size(path, ec) == 0 && !ec)
    throw std::runtime_error(what + " \"" + path + "\" is empty");
}

}  // namespace orvo::cli
