// Saves the one-object-per-type model for the h5py check
// (test_types_h5py.py), which CTest runs after this test. The path comes
// from KESTH5_TYPES_FILE; run by hand, the file goes to the temp directory.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

#include "model_file_helpers.hpp"
#include "tests/fixtures/registry_model_builder.hpp"

namespace {

TEST(OutsideReaderTypesFile, EveryTypeWithCache) {
  const char* configured = std::getenv("KESTH5_TYPES_FILE");
  const boost::filesystem::path path =
      configured != nullptr ? boost::filesystem::path(configured)
                            : boost::filesystem::temp_directory_path() / "types_for_h5py.kesth5";
  kest::fixtures::RegistryModel model;
  kest::fixtures::build_registry_model(model, path.parent_path(), 0);
  tamrel::io::kesth5::save_graph_kesth5(model.graph, path, "Types", true, {});
  EXPECT_TRUE(boost::filesystem::exists(path));
}

}  // namespace
