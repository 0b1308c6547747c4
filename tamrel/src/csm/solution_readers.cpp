/*
 * Binds each slot of the reader table to the real loader and holds the one table that loading a
 * solution calls through. A swap made through the returned reference is therefore seen by the next
 * load.
 */
#include "tamrel/src/csm/solution_readers.hpp"

#include "tamrel/src/io/load_kelvo_rst_results.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"

namespace tamrel::csm {

SolutionReaders default_solution_readers() {
  using path = SolutionReaders::path;
  SolutionReaders readers;
  readers.abaqus_nodal = [](const path& p, const ModelGraph& g, NodalSolution& n) {
    io::load_abaqus_nodal_results(p, g, n);
  };
  readers.kelvo_nodal = [](const path& p, const ModelGraph& g, NodalSolution& n) {
    io::load_kelvo_nodal_results(p, g, n);
  };
  // The loader is overloaded on one or two paths, so a lambda picks the overload by its argument
  // list.
  readers.kelvo_nodal_pair = [](const path& p, const path& p2, const ModelGraph& g,
                                NodalSolution& n) { io::load_kelvo_nodal_results(p, p2, g, n); };
  readers.nastran_nodal = [](const path& p, const ModelGraph& g, NodalSolution& n, bool sc_given,
                             std::uint32_t sc, bool lf_given, double lf) {
    io::load_nastran_nodal_results(p, g, n, sc_given, sc, lf_given, lf);
  };
  readers.kelvo_rst = io::load_kelvo_rst_results;
  readers.rst_info = [](const path& p, std::vector<quobin::kelvo::RSTParser::SetInfo>& sets,
                        int& n_sets, int& unit_system, std::string& title) {
    // A fresh parser per call keeps no state from one file to the next.
    return quobin::kelvo::RSTParser().info(p, sets, n_sets, unit_system, title);
  };
  return readers;
}

SolutionReaders& solution_readers() {
  // Built on the first call, which C++ makes thread-safe; later swaps of entries are not
  // synchronised.
  static SolutionReaders readers = default_solution_readers();
  return readers;
}

}  // namespace tamrel::csm
