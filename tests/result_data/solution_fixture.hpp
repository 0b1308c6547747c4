#pragma once
/// A plate with one solution, a temporary folder for its result files and
/// recording fake readers in place of the real ones.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solution_readers.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace kest::result_data {

namespace fs = boost::filesystem;
using tamrel::csm::ModelGraph;
using tamrel::csm::Solution;
using tamrel::csm::SolutionFunc;

/// What the fake readers saw.
struct ReaderLog {
  /// "abaqus", "kelvo", "kelvo2", "nastran", "rst", "info" in call order.
  std::vector<std::string> calls;
  fs::path path, path2;
  bool subcase_given = false;
  std::uint32_t subcase = 0;
  bool load_factor_given = false;
  double load_factor = 0.0;
  int result_set = 0;
  bool read_stresses_strains = false;
  std::vector<fs::path> mapping_paths;
};

/// Fake readers: each records its call; the binary reader runs `fill` on
/// the containers and returns `solid_results`; `info` reports `unit_number`.
/// `fail` makes every reader throw "reader failed".
struct FakeReaders {
  ReaderLog log;
  int unit_number = 0;
  bool solid_results = false;
  bool fail = false;
  std::function<void(Solution&)> fill;
  Solution* target = nullptr;

  tamrel::csm::SolutionReaders table() {
    using path = fs::path;
    tamrel::csm::SolutionReaders r;
    r.abaqus_nodal = [this](const path& p, const ModelGraph&, tamrel::csm::NodalSolution&) {
      call("abaqus", p);
    };
    r.kelvo_nodal = [this](const path& p, const ModelGraph&, tamrel::csm::NodalSolution&) {
      call("kelvo", p);
    };
    r.kelvo_nodal_pair = [this](const path& p, const path& p2, const ModelGraph&,
                                tamrel::csm::NodalSolution&) {
      log.path2 = p2;
      call("kelvo2", p);
    };
    r.nastran_nodal = [this](const path& p, const ModelGraph&, tamrel::csm::NodalSolution&,
                             bool sc_given, std::uint32_t sc, bool lf_given, double lf) {
      log.subcase_given = sc_given;
      log.subcase = sc;
      log.load_factor_given = lf_given;
      log.load_factor = lf;
      call("nastran", p);
    };
    r.kelvo_rst = [this](const path& p, const ModelGraph&, tamrel::csm::NodalSolution&,
                         tamrel::csm::PostProcRecords&, tamrel::csm::ElementTemperatures&,
                         tamrel::csm::ProgressiveDamage&, tamrel::csm::ElementForces&, int set,
                         bool rss, const std::vector<path>& maps) {
      log.result_set = set;
      log.read_stresses_strains = rss;
      log.mapping_paths = maps;
      call("rst", p);
      if (fill && target) fill(*target);
      return solid_results;
    };
    r.rst_info = [this](const path& p, std::vector<quobin::kelvo::RSTParser::SetInfo>& sets,
                        int& n_sets, int& unit, std::string& title) {
      call("info", p);
      sets.clear();
      n_sets = 1;
      unit = unit_number;
      title = "fake";
      return true;
    };
    return r;
  }

private:
  void call(const std::string& name, const fs::path& p) {
    log.calls.push_back(name);
    log.path = p;
    if (fail) throw std::runtime_error("reader failed");
  }
};

/// A temporary folder removed at the end of the test, with small files.
class TempFolder : public test_support::TempDir {
public:
  TempFolder() : TempDir("kest-solution") {}
  /// Writes a small file and returns its path.
  fs::path file(const std::string& name, const std::string& text = "results\n") const {
    const fs::path p = path() / name;
    fs::ofstream out(p);
    out << text;
    return p;
  }
};

/// A 2 x 1 plate of three plies with derived plies and numbered objects,
/// and one solution (with its thickness plot) up to date with the model.
struct SolutionModel {
  fixtures::Plate plate;
  std::uint64_t vd;
  boost::shared_ptr<Solution> solution;

  explicit SolutionModel(std::size_t plies = 3) : plate(make(plies)) {
    fixtures::number_objects(plate.graph);
    vd = plate.solutions.at(0);
    solution = plate.graph[vd].get<Solution>();
    solution->active(true);
    solution->fem_uptodate(true);
    solution->post_uptodate(true);
  }
  SolutionFunc<ModelGraph> func() { return SolutionFunc<ModelGraph>(plate.graph, vd); }
  tamrel::csm::GraphPropertyFunc<ModelGraph> graph_property() {
    return tamrel::csm::GraphPropertyFunc<ModelGraph>(plate.graph);
  }

private:
  static fixtures::Plate make(std::size_t plies) {
    fixtures::PlateOptions options;
    options.nx = 2;
    options.ny = 1;
    options.plies.assign(plies, fixtures::PlyLayout{});
    options.derived_plies = true;
    options.solutions = 1;
    return fixtures::make_plate(options);
  }
};

/// The text of the exception `f` throws as `E`; "nothing thrown" when none.
template <typename E, typename F>
std::string thrown(F&& f) {
  return test_support::thrown_text<E>(std::forward<F>(f), "nothing thrown");
}

}  // namespace kest::result_data
