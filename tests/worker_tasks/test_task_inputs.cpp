#include <gtest/gtest.h>

#include "orvo/log/capture_sink.hpp"
#include "tests/worker_tasks/task_test_support.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::worker_tasks_test {
namespace {

using kest::vexa::AssemblyMapping;
using kest::vexa::LabelMap;

TEST(LabelMaps, OwnLabelsOrTheFirstMappingThatHoldsThem) {
  SeededPlate plate(3, 1);
  const auto& g = *plate.graph;
  const auto& l = plate.labels;
  const auto& e = plate.elements;

  EXPECT_EQ(kest::vexa::element_label_map(g, {}),
            (LabelMap{{l[0], e[0]}, {l[1], e[1]}, {l[2], e[2]}}));

  // Both mappings hold the first element: the first mapping decides. No
  // mapping holds the third, so it cannot be found at all.
  auto first = std::make_shared<AssemblyMapping>();
  first->element = {{l[0], 9000}};
  auto second = std::make_shared<AssemblyMapping>();
  second->element = {{l[0], 9100}, {l[1], 9101}};
  const LabelMap mapped = kest::vexa::element_label_map(g, {first, second});
  EXPECT_EQ(mapped, (LabelMap{{9000, e[0]}, {9101, e[1]}}));
  EXPECT_EQ(kest::vexa::label_vertices({9101, l[2], 9000}, mapped),
            (std::vector<std::uint64_t>{e[1], kest::vexa::not_found_vertex, e[0]}));

  // Nodes go through the node maps.
  const auto node_label = g[plate.nodes[0]].get_raw<tamrel::csm::Node>()->label();
  first->node = {{node_label, 77}};
  const LabelMap nodes = kest::vexa::node_label_map(g, {first});
  EXPECT_EQ(nodes, (LabelMap{{77, plate.nodes[0]}}));
  EXPECT_EQ(kest::vexa::node_label_map(g, {}).size(), plate.nodes.size());
}

TEST(UnitSystemCodes, TheModelsNumberOrNothing) {
  struct Row {
    const char* system;
    std::optional<std::uint32_t> code;
  };
  for (const Row& row : {Row{"MPA", 6u}, Row{"SI", 0u}, Row{"MKS", 11u}}) {
    SCOPED_TRACE(row.system);
    SeededPlate plate(1, 1, {0.0}, row.system);
    EXPECT_EQ(kest::vexa::model_unit_system_code(*plate.graph), row.code);
  }
  SeededPlate plate(1, 1);
  orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(*plate.graph).unit_system =
      boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::UNIT_SYSTEM_NONE);
  EXPECT_EQ(kest::vexa::model_unit_system_code(*plate.graph), std::nullopt);
  EXPECT_EQ(kest::vexa::unknown_unit_system_code(), 0u);
}

TEST(DumpInputArchive, AFailedDumpIsAWarningOnly) {
  TempDir dir;
  const std::string uri =
      write_input(dir / "in.h5", "strain", {1}, {ElementRecords(1, {v6(1)})}, 6);
  const ::vexa::common::bulkdata::Hdf5IArchive ia(::vexa::common::worker::read_file_uri(uri));
  orvo::log::CaptureSink sink;
  EXPECT_NO_THROW(kest::vexa::dump_input_archive(ia, "Save ", (dir / "no/such/dir/x.h5").string()));
  bool warned = false;
  for (const auto& [level, text] : sink.records()) warned |= level == orvo::log::warning;
  EXPECT_TRUE(warned);
  EXPECT_FALSE(sink.contains(orvo::log::debug, "- File dump complete"));

  kest::vexa::dump_input_archive(ia, "Save ", (dir / "copy.h5").string());
  EXPECT_TRUE(fs::exists(dir / "copy.h5"));
}

}  // namespace
}  // namespace kest::worker_tasks_test
