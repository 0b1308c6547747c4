// A model graph saved through both sections and read back into an empty
// graph keeps every type id, flag, edge, registered property and table body.

#include <gtest/gtest.h>

#include "section_helpers.hpp"
#include "tests/fixtures/model_file_fixture.hpp"

namespace {

// Puts the two ends of an edge in ascending order, so that edges compare equal whichever end the
// graph reports as its source: sorted(5, 2) and sorted(2, 5) both give {2, 5}.
std::pair<std::uint64_t, std::uint64_t> sorted(std::uint64_t a, std::uint64_t b) {
  return {std::min(a, b), std::max(a, b)};
}

using namespace kesth5_test;
using orvo::linalg::Vector3;

// GoogleTest builds a new fixture and runs SetUp for each test, so every body below starts with a
// finished save and load and only compares `loaded` with `model`.
class SectionRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    // The second argument is the directory under which the fixture places its files. The paths
    // expected further down all begin with it, so changing it here means changing them too.
    kest::fixtures::build_model_file_fixture(model, "/data/model");
    H5::H5File file = memory_file();
    // Saving has to come before loading because both use the same open file object. Nothing goes
    // through a path on disk here.
    save_graph(model.graph, file);
    // Entry i is the vertex of `loaded` that holds the object saved at position i. loaded_object
    // relies on this mapping instead of assuming that both graphs number their vertices alike.
    descriptors = load_graph(loaded, file);
  }

  // The loaded vertex at the position the saver gave `source_vd`; the
  // fixture's vertices are all defining and numbered in vertex order.
  template <typename T>
  boost::shared_ptr<T> loaded_object(csm::VertexDesc source_vd) {
    // The checked access throws std::out_of_range when the loader returned fewer positions than
    // were saved, rather than reading past the end.
    const auto vd = descriptors.at(source_vd);
    // A fatal ASSERT can't be used in a function that returns a value, so a wrong type is recorded
    // as a failure and the call still goes on to get<T>().
    EXPECT_TRUE(loaded[vd].is<T>());
    return loaded[vd].get<T>();
  }

  kest::fixtures::ModelFileFixture model;
  G loaded;
  std::vector<std::uint64_t> descriptors;
};

TEST_F(SectionRoundTrip, VerticesKeepTypesFlagsAndOrder) {
  // Both sizes are fatal checks because the loop indexes `loaded` and `descriptors` with positions
  // of the source graph. A shorter result would otherwise be read out of range.
  ASSERT_EQ(num_vertices(loaded), num_vertices(model.graph));
  ASSERT_EQ(descriptors.size(), num_vertices(model.graph));
  for (std::size_t v = 0; v < num_vertices(model.graph); ++v) {
    SCOPED_TRACE(v);
    // The target graph started empty, so the loader is expected to hand out the same numbers as
    // the source.
    EXPECT_EQ(descriptors[v], v);
    EXPECT_EQ(loaded[v].type(), model.graph[v].type());
    EXPECT_TRUE(loaded[v].defining);
    EXPECT_TRUE(loaded[v].has_object());
    EXPECT_EQ(loaded[v].state_word, 0u);
  }
}

TEST_F(SectionRoundTrip, EdgesKeepEndsTypesFlagsAndObjects) {
  // The fixture has two edges, one carrying an object and one carrying only a type id and flag.
  // The branches below tell them apart by the wrapped type.
  ASSERT_EQ(num_edges(loaded), 2u);
  int seen = 0;
  for (auto [it, end] = edges(loaded); it != end; ++it) {
    const auto& w = loaded[*it];
    // The ends are put in order on both sides of the comparison, so the test doesn't depend on the
    // direction in which an edge was stored.
    const auto ends = sorted(source(*it, loaded), target(*it, loaded));
    if (w.is<csm::MaterialFieldProperty>()) {
      ++seen;
      EXPECT_TRUE(w.defining);
      EXPECT_EQ(ends, sorted(model.material, model.surface));
      const auto field = w.get<csm::MaterialFieldProperty>();
      EXPECT_EQ(field->column_name(), "E1");
      EXPECT_EQ(field->field_name(), "temperature");
    } else {
      ++seen;
      // With no object to read the type from, the type id and the cleared defining flag must come
      // back from the edge's own record.
      EXPECT_EQ(w.type(), csm::edge_base::MODELING_PLY_MATERIAL);
      EXPECT_FALSE(w.defining);
      EXPECT_FALSE(w.has_object());
      EXPECT_EQ(ends, sorted(model.material, model.ply_a));
    }
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(SectionRoundTrip, MaterialAndPathEntitiesKeepTheirProperties) {
  const auto material = loaded_object<csm::OrthotropicMaterial>(model.material);
  const auto original = model.graph[model.material].get<csm::OrthotropicMaterial>();
  EXPECT_EQ(material->name(), "Carbon UD");
  // The id is compared with the source object, while the other properties are compared with
  // literal values.
  EXPECT_EQ(material->id(), original->id());
  EXPECT_EQ(material->ext_id(), "ext-7");
  EXPECT_TRUE(material->locked());

  // No directory was given, so the stored absolute paths come back as they were.
  const auto surface = loaded_object<csm::ReferenceSurface>(model.surface);
  EXPECT_EQ(surface->name(), "Shell");
  EXPECT_TRUE(surface->locked());
  EXPECT_EQ(surface->path(), boost::filesystem::path("/data/model/mesh/shell.cdb"));
  EXPECT_EQ(surface->format(), "cdb");

  const auto cad = loaded_object<csm::CADGeometry>(model.cad);
  EXPECT_EQ(cad->name(), "Skin");
  EXPECT_FALSE(cad->active());
  EXPECT_TRUE(cad->locked());
  EXPECT_EQ(cad->external_file_path(), boost::filesystem::path("/data/model/cad/skin.step"));
  EXPECT_EQ(cad->internal_path(), boost::filesystem::path("/data/model/cad/internal/skin.kcad"));
  EXPECT_EQ(cad->length_unit(), "mm");
  // Doubles that passed through the file are compared to within 4 units in the last place, not
  // with a freely chosen tolerance.
  EXPECT_DOUBLE_EQ(cad->scale_factor(), 0.001);
  EXPECT_DOUBLE_EQ(cad->precision(), 1e-4);
  EXPECT_FALSE(cad->use_default_precision());

  const auto solution = loaded_object<csm::Solution>(model.solution);
  EXPECT_EQ(solution->name(), "Static run");
  EXPECT_EQ(solution->set(), 3);
  EXPECT_EQ(solution->path(), boost::filesystem::path("/data/model/results/run.rst"));
  EXPECT_EQ(solution->path2(), boost::filesystem::path("/data/model/results/run2.rst"));
  EXPECT_EQ(solution->format(), "kelvo:rst");
  EXPECT_TRUE(solution->use_tamrel_to_compute_pp_results());
  EXPECT_TRUE(solution->recompute_iss_of_solids());
  EXPECT_FALSE(solution->use_solid_results());
  EXPECT_TRUE(solution->read_stresses_strains());
  EXPECT_EQ(solution->ext_id(), "sol-9");
}

TEST_F(SectionRoundTrip, ModelingPliesGetBothSectionsRows) {
  // Each loaded ply is compared with its own source object, so a row applied to the wrong ply
  // shows up wherever the two plies differ.
  for (const auto vd : {model.ply_a, model.ply_b}) {
    SCOPED_TRACE(vd);
    const auto original = model.graph[vd].get<csm::ModelingPly>();
    const auto ply = loaded_object<csm::ModelingPly>(vd);
    // Defining section.
    EXPECT_EQ(ply->name(), original->name());
    EXPECT_EQ(ply->id(), original->id());
    EXPECT_EQ(ply->active(), original->active());
    EXPECT_EQ(ply->ply_angle(), original->ply_angle());
    EXPECT_EQ(ply->number_of_layers(), original->number_of_layers());
    EXPECT_EQ(ply->ply_nr(), original->ply_nr());
    // Plain equality is intended for the numbers as well: storing and reading back must not round
    // them.
    EXPECT_EQ(ply->thickness(), original->thickness());
    EXPECT_EQ(ply->const_thickness(), original->const_thickness());
    // Draping and thickness definition are checked through their integer forms, and both plies are
    // expected to hold 1 and 2.
    EXPECT_EQ(ply->draping_int(), 1);
    EXPECT_EQ(ply->thickness_definition_int(), 2);
    EXPECT_EQ(ply->draping_thickness_correction(), original->draping_thickness_correction());
    EXPECT_EQ(ply->seed_point(), original->seed_point());
    EXPECT_EQ(ply->draping_direction(), original->draping_direction());
    EXPECT_EQ(ply->auto_draping_direction(), original->auto_draping_direction());
    EXPECT_EQ(ply->draping_mesh_size(), original->draping_mesh_size());
    // Cached section, applied to the same object under the same position.
    EXPECT_EQ(ply->modeling_ply_uptodate(), original->modeling_ply_uptodate());
    EXPECT_EQ(ply->draping_uptodate(), original->draping_uptodate());
    EXPECT_EQ(ply->draping_calculation_uptodate(), original->draping_calculation_uptodate());
    EXPECT_EQ(ply->production_plies_uptodate(), original->production_plies_uptodate());
    EXPECT_EQ(ply->sensors_uptodate(), original->sensors_uptodate());
    EXPECT_EQ(ply->sequence_number_uptodate(), original->sequence_number_uptodate());
  }
}

TEST_F(SectionRoundTrip, LookUpTablesKeepPropertiesAndBodies) {
  const auto t1 = loaded_object<csm::LookUpTable1D>(model.lut1d);
  EXPECT_EQ(t1->name(), "Thickness table");
  EXPECT_EQ(t1->id(), "lut-1d");
  EXPECT_FALSE(t1->active());
  EXPECT_EQ(t1->origin(), Vector3(1.0, 2.0, 3.0));
  EXPECT_EQ(t1->direction(), Vector3(0.0, 1.0, 0.0));
  // Coordinates and column values belong together by index: three positions, three thicknesses, so
  // 0.75 is the value at 1.0. A reordered body would break the pairing.
  EXPECT_EQ(t1->coordinates(), (std::vector<double>{0.0, 1.0, 2.5}));
  EXPECT_EQ(t1->column_names(), std::vector<std::string>{"thickness"});
  EXPECT_EQ(t1->scalar_column("thickness"), (std::vector<double>{0.5, 0.75, 1.25}));
  // The physical dimension belongs to the column, not to the table, and has to survive separately
  // from the values.
  EXPECT_EQ(t1->column_dimension("thickness"), csm::units::LENGTH);

  const auto t3 = loaded_object<csm::LookUpTable3D>(model.lut3d);
  EXPECT_EQ(t3->id(), "lut-3d");
  // Both the flag and the radius are checked, since 2.5 is a custom radius kept alongside a
  // cleared default flag.
  EXPECT_FALSE(t3->use_default_search_radius());
  EXPECT_DOUBLE_EQ(t3->search_radius(), 2.5);
  EXPECT_EQ(t3->num_min_neighbors(), 2u);
  EXPECT_EQ(t3->coordinates(),
            (std::vector<Vector3>{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}));
  // Three components per row must come back in row and component order. The three different unit
  // vectors would expose a transposed or shifted body.
  EXPECT_EQ(t3->vector_column("fibre"),
            (std::vector<Vector3>{Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}));
  EXPECT_EQ(t3->column_dimension("fibre"), csm::units::ANGLE);
}

}  // namespace
