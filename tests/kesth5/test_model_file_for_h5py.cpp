// Saves a model file for the h5py check (test_model_file_h5py.py), which
// CTest runs after this test. The path comes from KESTH5_MODEL_FILE; run by
// hand, the file goes to the temp directory.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

#include "model_file_helpers.hpp"
#include "tests/fixtures/model_file_fixture.hpp"

namespace {

TEST(OutsideReaderModelFile, FixtureWithCacheAndMaterialFile) {
  const char* configured = std::getenv("KESTH5_MODEL_FILE");
  const boost::filesystem::path path =
      configured != nullptr ? boost::filesystem::path(configured)
                            : boost::filesystem::temp_directory_path() / "model_for_h5py.kesth5";
  kesth5_test::ApplicationVersion version("18.0");
  kest::fixtures::ModelFileFixture model;
  kest::fixtures::build_model_file_fixture(model, path.parent_path());
  tamrel::csm::GraphPropertyFunc<kesth5_test::G>(model.graph)
      .h5_cache_path((path.parent_path() / "update.h5").string());
  tamrel::io::kesth5::save_graph_kesth5(model.graph, path, "Fixture", true,
                                        path.parent_path() / "materials.xml");
  EXPECT_TRUE(boost::filesystem::exists(path));
}

}  // namespace
