#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "orvo/log/capture_sink.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/compressed_archive.hpp"
#include "tests/worker_tasks/task_test_support.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"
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

TEST(LabelMaps, ALongScopeIsLookedUpPositionByPosition) {
  // Long enough to be split between threads: unknown labels, repeats and
  // a descending run, each answered at its own position.
  LabelMap map;
  for (std::uint32_t i = 0; i < 20000; ++i) map[3 * i] = 1000 + i;
  std::vector<std::uint32_t> labels;
  for (std::uint32_t label = 0; label < 45000; ++label) labels.push_back(label);
  for (std::uint32_t label = 60000; label-- > 50000;) labels.push_back(label);
  labels.insert(labels.end(), 5000, 33);
  labels.push_back(4294967295u);

  const std::vector<std::uint64_t> vds = kest::vexa::label_vertices(labels, map);
  ASSERT_EQ(vds.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto it = map.find(labels[i]);
    ASSERT_EQ(vds[i], it == map.end() ? kest::vexa::not_found_vertex : it->second) << "position " << i;
  }
  EXPECT_EQ(vds[3], 1001u);
  EXPECT_EQ(vds[4], kest::vexa::not_found_vertex);
  EXPECT_EQ(vds.back(), kest::vexa::not_found_vertex);
  EXPECT_TRUE(kest::vexa::label_vertices({}, map).empty());
}

TEST(LabelMaps, AScopesVerticesAreSharedWhileItsTableAndLabelsAreTheSame) {
  using kest::vexa::not_found_vertex;
  using Vds = std::vector<std::uint64_t>;
  auto table = std::make_shared<const LabelMap>(LabelMap{{5, 50}, {6, 60}});
  const auto first = kest::vexa::scope_vertices({5, 6, 7}, table);
  EXPECT_EQ(*first.labels, (std::vector<std::uint32_t>{5, 6, 7}));
  EXPECT_EQ(*first.vds, (Vds{50, 60, not_found_vertex}));
  // The next request over the same scope and table shares the answer.
  const auto again = kest::vexa::scope_vertices({5, 6, 7}, table);
  EXPECT_EQ(again.vds, first.vds);
  EXPECT_EQ(again.labels, first.labels);

  struct Row {
    const char* what;
    std::vector<std::uint32_t> labels;
    LabelMap map;
    Vds vds;
  };
  const Row rows[] = {
      {"other labels, same table", {6, 5}, {}, {60, 50}},
      {"a label more", {5, 6, 7, 5}, {}, {50, 60, not_found_vertex, 50}},
      {"same labels, another table", {5, 6, 7}, {{5, 51}, {7, 71}}, {51, not_found_vertex, 71}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto other = row.map.empty() ? table : std::make_shared<const LabelMap>(row.map);
    const auto answer = kest::vexa::scope_vertices(row.labels, other);
    EXPECT_EQ(*answer.labels, row.labels);
    EXPECT_EQ(*answer.vds, row.vds);
    EXPECT_NE(answer.vds, first.vds);
  }

  // A table built after the first one went, wherever it lies, gives its own.
  table.reset();
  const auto renewed = std::make_shared<const LabelMap>(LabelMap{{5, 52}, {6, 62}});
  EXPECT_EQ(*kest::vexa::scope_vertices({5, 6, 7}, renewed).vds, (Vds{52, 62, not_found_vertex}));
}

// Own labels near 1 make a table by label, labels far apart a hash map;
// both must answer every look-up as a plain hash map filled in vertex
// order would: the later of two elements with one label wins, a missing
// label is not found, `at` raises for it.
TEST(LabelMaps, ATableOfOwnLabelsAnswersAsAHashMapWhereverTheLabelsLie) {
  constexpr std::uint32_t far = 4000000000u;
  struct Row {
    const char* what;
    std::vector<std::uint32_t> labels;  ///< per element, in vertex order
  };
  const Row rows[] = {
      {"in order from 1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"out of order with repeats and gaps", {12, 3, 3, 40, 7, 1, 12, 9, 0, 40, 5, 30}},
      {"far from 0", {far + 1, far + 2, far + 3, far + 3, far + 9, far, far + 7, far + 6, far + 5,
                      far + 4, far + 11, far + 10}},
      {"near 0 but for one", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4294967295u}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SeededPlate plate(4, 3);
    auto& g = *plate.graph;
    std::vector<std::uint64_t> elements = plate.elements;
    std::sort(elements.begin(), elements.end());
    ASSERT_EQ(elements.size(), row.labels.size());
    std::unordered_map<std::uint32_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      g[elements[i]].get<tamrel::csm::Element>()->label(row.labels[i]);
      expected[row.labels[i]] = elements[i];
    }
    const LabelMap map = kest::vexa::element_label_map(g, {});
    EXPECT_EQ(map.size(), expected.size());

    std::vector<std::uint32_t> probes = {0, 1, far - 1, far + 8, 4294967294u, 4294967295u};
    for (const std::uint32_t label : row.labels) {
      probes.push_back(label);
      probes.push_back(label + 1);
    }
    std::vector<std::uint64_t> looked_up;
    for (const std::uint32_t label : probes) {
      const auto want = expected.find(label);
      const auto got = map.find(label);
      if (want == expected.end()) {
        EXPECT_TRUE(got == map.end()) << label;
        EXPECT_EQ(map.count(label), 0u) << label;
        EXPECT_THROW(map.at(label), std::out_of_range) << label;
        looked_up.push_back(kest::vexa::not_found_vertex);
      } else {
        ASSERT_FALSE(got == map.end()) << label;
        EXPECT_EQ(got->first, label);
        EXPECT_EQ(got->second, want->second) << label;
        EXPECT_EQ(map.at(label), want->second) << label;
        looked_up.push_back(want->second);
      }
    }
    EXPECT_EQ(kest::vexa::label_vertices(probes, map), looked_up);

    // Every entry once, whatever the order.
    std::map<std::uint32_t, std::uint64_t> visited;
    for (const auto& [label, vertex] : map) EXPECT_TRUE(visited.emplace(label, vertex).second) << label;
    EXPECT_EQ(visited, (std::map<std::uint32_t, std::uint64_t>(expected.begin(), expected.end())));

    // Equal to a table filled label by label, and still a map once changed.
    LabelMap filled;
    for (const auto& [label, vertex] : expected) filled[label] = vertex;
    EXPECT_EQ(map, filled);
    LabelMap changed = map;
    changed[row.labels[0]] = 77;
    changed[far - 1] = 78;
    EXPECT_FALSE(changed == map);
    EXPECT_EQ(changed.at(row.labels[0]), 77u);
    EXPECT_EQ(changed.at(far - 1), 78u);
    EXPECT_EQ(changed.size(), expected.size() + 1);
    EXPECT_EQ(changed.at(row.labels[5]), expected.at(row.labels[5]));
  }
}

/// A task that only hands out its label tables.
class LabelTableTask : public kest::vexa::EvalBaseTask {
 public:
  using EvalBaseTask::EvalBaseTask;
  using EvalBaseTask::element_labels;
  using EvalBaseTask::node_labels;
  void run(::vexa::common::bulkdata::Hdf5OArchive&) override {}
};

TEST(LabelMaps, BuiltOncePerRequestForEachModelAndMappings) {
  SeededPlate plate(3, 1);
  auto scope_proxy = std::make_shared<::vexa::common::worker::TaskProxy>();
  LabelTableTask task(std::make_shared<::vexa::common::jsonrpc::IOServiceTaskScheduler>(1),
                      scope_proxy, false);
  auto mapping = std::make_shared<AssemblyMapping>();
  mapping->element = {{plate.labels[1], 9101}};

  // Two scopes of the same model and mappings share one table, equal to a
  // table built afresh.
  const auto own = task.element_labels(plate.graph, {});
  EXPECT_EQ(task.element_labels(plate.graph, {}), own);
  EXPECT_EQ(*own, kest::vexa::element_label_map(*plate.graph, {}));
  // Other mappings, nodes or another model get tables of their own.
  const auto mapped = task.element_labels(plate.graph, {mapping});
  EXPECT_NE(mapped, own);
  EXPECT_EQ(*mapped, (LabelMap{{9101, plate.elements[1]}}));
  EXPECT_EQ(task.element_labels(plate.graph, {mapping}), mapped);
  const auto nodes = task.node_labels(plate.graph, {});
  EXPECT_EQ(*nodes, kest::vexa::node_label_map(*plate.graph, {}));
  const SeededPlate twin(3, 1);
  const auto copied = task.element_labels(twin.graph, {});
  EXPECT_NE(copied, own);
  EXPECT_EQ(*copied, *own);

  // The next request of the unchanged model shares the table; once the
  // model has another vertex, requests get a new one that holds it.
  LabelTableTask next(std::make_shared<::vexa::common::jsonrpc::IOServiceTaskScheduler>(1),
                      scope_proxy, false);
  EXPECT_EQ(next.element_labels(plate.graph, {}), own);
  const auto added = orvo::graph::add_vertex(
      *plate.graph, boost::make_shared<tamrel::csm::Node>(4321, tamrel::csm::Node::point_type(0, 0, 0)),
      false);
  LabelTableTask changed(std::make_shared<::vexa::common::jsonrpc::IOServiceTaskScheduler>(1),
                         scope_proxy, false);
  const auto renewed = changed.node_labels(plate.graph, {});
  EXPECT_NE(renewed, nodes);
  EXPECT_EQ(renewed->at(4321), added);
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

// A compressed archive may declare far more than it stores: each dataset is
// held against what the scope and the index before it allow, before any of
// its rows is decompressed.
TEST(UnpackVectors, RefusesDatasetsLongerThanTheIndexAsksForBeforeReadingThem) {
  const auto scope_context = [] {
    kest::vexa::ScopeContext scope;
    scope.elem_label2vd_map = std::make_shared<const LabelMap>(LabelMap{{1, 0}, {2, 1}});
    scope.eval_mode = 2;  // no point-order conversion: no model needed
    scope.scope_labels = std::make_shared<const std::vector<std::uint32_t>>(
        std::vector<std::uint32_t>{1, 2});
    scope.input_name = "rst_strain";
    return scope;
  }();
  // Two elements of one layer; the first has 3 records, the last at most
  // one layer's worth (256).
  const auto archive = [](hsize_t labels, hsize_t layers, hsize_t records) {
    return ::vexa::common::bulkdata::Hdf5IArchive(compressed_archive({
        {"element_scope", labels, 0, {1, 2, 3}, true},
        {"element_data_pointer", 2, 0, {0, 3}, true},
        {"element_num_layers", layers, 0, {1}, true},
        {"strain", records, 6, {0.0}},
        {"unit_system", 1, 0, {0}, true},
    }));
  };
  struct Row {
    const char* what;
    hsize_t labels, layers, records;
    std::string refusal;
  };
  const Row rows[] = {
      {"a bomb of 100000 rows", 2, 2, 100000,
       "DataSet strain declares 100000 rows but the element index needs at most 259"},
      {"one row beyond the last layer", 2, 2, 260,
       "DataSet strain declares 260 rows but the element index needs at most 259"},
      {"more labels than the scope", 3, 2, 6,
       "DataSet element_scope declares 3 rows but the scope has 2 elements"},
      {"more layer counts than labels", 2, 3, 6,
       "DataSet element_num_layers declares 3 rows but element_scope has 2"},
      {"what the index asks for", 2, 2, 6, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto ia = archive(r.labels, r.layers, r.records);
    EXPECT_EQ(kest::test_support::thrown_text<std::exception>(
                  [&] { kest::vexa::unpack_vectors(ia, kest::vexa::strain_input, scope_context); }),
              r.refusal);
  }
  const auto unpacked =
      kest::vexa::unpack_vectors(archive(2, 2, 6), kest::vexa::strain_input, scope_context);
  ASSERT_EQ(unpacked.data.size(), 2u);
  EXPECT_EQ(unpacked.data[0].at(0).size(), 3u);
  EXPECT_EQ(unpacked.data[1].at(0).size(), 3u);
}

// The task hands the scope's vertices to the unpacking: an archive in scope
// order takes them as they are, one in another order must look up its own,
// or one element's records would be converted as another's.
TEST(UnpackVectors, SharesTheScopesVerticesOnlyForAnArchiveInScopeOrder) {
  SeededPlate plate(2, 1);
  TempDir dir;
  const std::uint32_t absent = 999;  // no element of the model
  const auto map = std::make_shared<const LabelMap>(kest::vexa::element_label_map(*plate.graph, {}));
  const std::vector<std::uint32_t> scope_labels = {plate.labels[0], absent, plate.labels[1]};
  struct Row {
    const char* what;
    std::vector<std::size_t> order;  ///< archive position -> scope position
  };
  for (const Row& row : {Row{"scope order", {0, 1, 2}}, Row{"another order", {1, 2, 0}}}) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint32_t> labels;
    std::vector<ElementRecords> records;
    for (const std::size_t k : row.order) {
      labels.push_back(scope_labels[k]);
      records.push_back(plate.uniform(0, v6(1.0 + static_cast<double>(k))));
    }
    const std::string uri = write_input(dir / "in.h5", "strain", labels, records, 6);
    const ::vexa::common::bulkdata::Hdf5IArchive ia(::vexa::common::worker::read_file_uri(uri));

    kest::vexa::ScopeContext scope;
    scope.model = plate.graph;
    scope.elem_label2vd_map = map;
    scope.scope_labels = std::make_shared<const std::vector<std::uint32_t>>(scope_labels);
    scope.input_name = "rst_strain";
    const auto looked_up = kest::vexa::unpack_vectors(ia, kest::vexa::strain_input, scope).data;
    scope.scope_vds = std::make_shared<const std::vector<std::uint64_t>>(
        kest::vexa::label_vertices(scope_labels, *map));
    const auto shared = kest::vexa::unpack_vectors(ia, kest::vexa::strain_input, scope).data;

    EXPECT_TRUE(shared == looked_up);
    ASSERT_EQ(shared.size(), 3u);
    // The element the model lacks is emptied; the others keep their values.
    EXPECT_TRUE(shared[1].empty());
    ASSERT_FALSE(shared[0].empty());
    ASSERT_FALSE(shared[2].empty());
    EXPECT_EQ(shared[0][0][0], v6(1.0));
    EXPECT_EQ(shared[2][0][0], v6(3.0));
  }
}

// Large index buffers given back serve the next request of the same size
// with their storage; at most two wait (a failure request's modes and
// layers take them during its evaluation), and a size none of them has
// frees them, so that kept memory never stands beside another request's.
TEST(KeptIndexBuffers, ServeOnlyTheSameSizeAndAtMostTwoWait) {
  using kest::vexa::keep_index_buffer;
  using kest::vexa::take_kept_index_buffer;
  const std::size_t n = std::size_t{1} << 17;
  take_kept_index_buffer(n + 1);  // frees what earlier tests left
  std::vector<std::uint32_t> first(n, 7);
  const std::uint32_t* storage = first.data();
  keep_index_buffer(std::move(first));
  for (int k = 0; k < 2; ++k) keep_index_buffer(std::vector<std::uint32_t>(n, 8));
  const std::vector<std::uint32_t> again = take_kept_index_buffer(n);
  EXPECT_EQ(again.size(), n);
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(take_kept_index_buffer(n).size(), n);
  EXPECT_TRUE(take_kept_index_buffer(n).empty());

  keep_index_buffer(std::vector<std::uint32_t>(100, 1));
  EXPECT_TRUE(take_kept_index_buffer(100).empty());
  keep_index_buffer(std::vector<std::uint32_t>(n, 1));
  EXPECT_TRUE(take_kept_index_buffer(2 * n).empty());
  EXPECT_TRUE(take_kept_index_buffer(n).empty());
}

}  // namespace
}  // namespace kest::worker_tasks_test
