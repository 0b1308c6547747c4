// Cost of the solid-model definition checksum on a side x side plate of
// four plies with one active extrusion guide on a CAD file of `megabytes`
// MB, against zlib's crc32 over the same CAD bytes (read the same way) and
// over the fed mesh values packed in a flat buffer, in the same run. The
// CAD file dominates; the ratio stays near 1 only while large blocks go
// through zlib (expected at most 1.5). Also checks that the byte-wise and
// the block CRC of the CAD file agree.
//
// Run: build/bin/bench_solid_model_checksum [side, default 500] [megabytes, default 64]

#include <zlib.h>

#include <unistd.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo/load_file.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/src/csm/solid_model/checksum.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
namespace ck = tamrel::csm::solid_model::checksum;

namespace {

/// The values the layup section feeds, packed as it packs them.
std::string packed_layup(const csm::ModelGraph& g, const std::vector<std::uint64_t>& shells) {
  std::string out;
  const auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
  for (const auto shell : shells) {
    const auto* e = g[shell].get_raw<csm::Element>();
    const std::uint32_t type = e->cell_type(), label = e->label();
    put(&type, 4);
    put(&label, 4);
    for (auto [it, end] = out_edges(shell, g); it != end; ++it) {
      if (g[*it].type() != csm::edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const auto* ply = g[*it].get_raw<csm::ElemWisePlyProperty>();
      const double values[3] = {ply->thickness(), ply->angle(), ply->angle_2_draping_correction()};
      put(values, sizeof values);
      const char flag = ply->orientation() ? 1 : 0;
      put(&flag, 1);
    }
  }
  return out;
}

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 1, 1000));
  const auto megabytes = static_cast<std::size_t>(orvo::cli::bounded(vm, "megabytes", 1, 1024));
  fx::PlateOptions options;
  options.nx = options.ny = side;
  options.plies.assign(4, fx::PlyLayout{});
  options.derived_plies = true;
  options.solid_model = true;
  auto plate = fx::make_plate(options);
  auto& g = plate.graph;
  csm::solid_model::base::update_shell_elements(g, plate.solid_model);

  const std::string path = "/tmp/bench_solid_model_checksum_" + std::to_string(::getpid()) + ".stp";
  {
    std::string content(megabytes << 20, '\0');
    std::uint64_t seed = 1;
    for (auto& c : content) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<char>(seed >> 56);
    }
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  auto cad = boost::make_shared<csm::CADGeometry>("CAD");
  cad->internal_path(path);
  const auto cad_vd = orvo::graph::add_vertex(g, cad, true);
  auto guide = boost::make_shared<csm::solid_model::ExtrusionGuide>("Guide");
  const auto guide_vd = orvo::graph::add_vertex(g, guide, true);
  const auto edges = orvo::graph::add_vertex(g, boost::make_shared<csm::EdgeSet>("Edges"), true);
  boost::add_edge(plate.solid_model, guide_vd, g);
  boost::add_edge(guide_vd, cad_vd, g);
  boost::add_edge(guide_vd, edges, g);

  const std::string layup = packed_layup(g, plate.elements);
  std::uint32_t value = 0;
  const double checksum = bench::best_of(3, [&] {
    value = csm::solid_model::checksum::solid_model_definition(std::as_const(g), plate.solid_model, false);
  });
  uLong baseline_value = 0;
  std::string bytes;
  const double baseline = bench::best_of(3, [&] {
    orvo::load(path, bytes, true, 0);
    baseline_value = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    baseline_value = crc32(baseline_value, reinterpret_cast<const Bytef*>(layup.data()), layup.size());
  });
  ck::crc_type bytewise, blockwise;
  bytewise.process_bytes(bytes.data(), bytes.size());
  ck::detail::feed_block(blockwise, bytes.data(), bytes.size());
  const bool agree = bytewise.checksum() == blockwise.checksum() &&
                     blockwise.checksum() == crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  std::remove(path.c_str());

  std::printf("plate %zu x %zu, 4 plies, one guide on a %zu MB CAD file: checksum %08X\n", side, side, megabytes,
              value);
  std::printf("solid_model_definition     %10.4f s\n", checksum);
  std::printf("zlib crc32 baseline        %10.4f s (%zu layup bytes)\n", baseline, layup.size());
  std::printf("ratio checksum/baseline %.3f (goal at most 1.5)\n", baseline > 0.0 ? checksum / baseline : 0.0);
  std::printf("file CRCs %s\n", agree ? "agree" : "DIFFER");
  return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solid_model_checksum", "[side] [megabytes]",
       "Times the solid-model definition checksum of a side x side plate of four\n"
       "plies with one extrusion guide on a CAD file against zlib's crc32 over the\n"
       "same file and the packed layup values; prints both, their ratio and\n"
       "whether the byte-wise and block CRCs of the file agree."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(500), "shells along each side, 1 to 1000")(
      "megabytes", boost::program_options::value<long long>()->default_value(64), "CAD file size, 1 to 1024");
  program.positional("side");
  program.positional("megabytes");
  return program.run(argc, argv, run);
}
