#pragma once
/// The solver result readers that loading a solution calls, gathered in one
/// table of function objects so that tests can put recording fakes in their
/// place. The table starts with the real readers.
///
/// Loads only read the table; replacing an entry while a load runs is not
/// allowed (tests swap it between loads, on one thread).

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quobin/kelvo/rst_parser.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

struct SolutionReaders {
  using path = boost::filesystem::path;

  std::function<void(const path&, const ModelGraph&, NodalSolution&)> abaqus_nodal;
  /// One listing.
  std::function<void(const path&, const ModelGraph&, NodalSolution&)> kelvo_nodal;
  /// Translation and rotation listings.
  std::function<void(const path&, const path&, const ModelGraph&, NodalSolution&)>
      kelvo_nodal_pair;
  std::function<void(const path&, const ModelGraph&, NodalSolution&, bool, std::uint32_t, bool,
                     double)>
      nastran_nodal;
  std::function<bool(const path&, const ModelGraph&, NodalSolution&, PostProcRecords&,
                     ElementTemperatures&, ProgressiveDamage&, ElementForces&, int, bool,
                     const std::vector<path>&)>
      kelvo_rst;
  /// Sets, number of sets, unit-system number and title of a binary file.
  std::function<bool(const path&, std::vector<quobin::kelvo::RSTParser::SetInfo>&, int&, int&,
                     std::string&)>
      rst_info;
};

/// The process-wide table.
SolutionReaders& solution_readers();
/// The real readers.
SolutionReaders default_solution_readers();

/// Puts `readers` in place for its lifetime and then restores the table.
class ScopedSolutionReaders {
public:
  explicit ScopedSolutionReaders(SolutionReaders readers) : saved_(solution_readers()) {
    solution_readers() = std::move(readers);
  }
  ~ScopedSolutionReaders() { solution_readers() = std::move(saved_); }
  ScopedSolutionReaders(const ScopedSolutionReaders&) = delete;
  ScopedSolutionReaders& operator=(const ScopedSolutionReaders&) = delete;

private:
  SolutionReaders saved_;
};

}  // namespace tamrel::csm
