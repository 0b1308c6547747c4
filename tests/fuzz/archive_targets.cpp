// Bulk-data archives as the evaluation tasks read them: the archive from
// its image, the typed dataset readers and the unpacking of every input
// kind into a model of each element kind.

#include <fuzzer/FuzzedDataProvider.h>

#include <exception>
#include <string>
#include <vector>

#include "tests/fuzz/archive_models.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest_fuzz {

namespace {

using ::vexa::common::bulkdata::Hdf5IArchive;
namespace kv = kest::vexa;

// Runs one reader and treats any `std::exception` as a proper refusal of bad data. Exceptions of
// other types pass through. Each reader gets its own call, so a refusal by one does not keep the
// next from running.
template <typename Step>
void refused_or_done(const Step& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

/// Every reader over `ia`; none may change the model it reads against.
void read_archive(const std::vector<char>& image, tamrel::csm::entity_base::id_type kind,
                  int mode) {
  silence_logs();
  std::unique_ptr<Hdf5IArchive> archive;
  // Only opening the image sits in this block. An image the archive class refuses ends the run
  // before a model is built.
  try {
    archive = std::make_unique<Hdf5IArchive>(image);
  } catch (const std::exception&) {
    return;
  }
  const Hdf5IArchive& ia = *archive;
  const ArchiveModel model = archive_model(kind);
  const std::string before = graph_state(*model.graph);

  // Each name is read through all four overloads, whatever type or shape the dataset really has,
  // so mismatches between file and reader are met on purpose.
  for (const char* name : {"element_scope", "element_data_pointer", "element_num_layers",
                           "unit_system", "strain", "stress", "temperature"}) {
    refused_or_done([&] {
      std::vector<std::uint32_t> values;
      kv::read_unsigned_dataset(ia, name, values);
    });
    refused_or_done([&] {
      std::vector<double> values;
      kv::read_double_dataset(ia, name, values);
    });
    refused_or_done([&] {
      std::vector<kv::Vec6> values;
      kv::read_double_dataset(ia, name, values);
    });
    refused_or_done([&] {
      std::uint32_t value = 0;
      kv::read_unsigned_dataset(ia, name, value);
    });
  }

  const kv::ScopeContext scope = archive_scope(model, mode);
  refused_or_done([&] { kv::GetStrainData{scope}(ia); });
  refused_or_done([&] { kv::GetStressData{scope}(ia); });
  refused_or_done([&] { kv::GetTemperatureData{scope}(ia); });
  refused_or_done([&] { kv::unpack_vectors(ia, kv::stress_task_strain_input, scope); });

  // One comparison covers all the readers above, so the violation does not tell which of them made
  // the change. It is thrown outside `refused_or_done`, which could otherwise swallow it.
  if (graph_state(*model.graph) != before)
    throw ContractViolation{"an archive reader changed the model it read against"};
}

}  // namespace

// With the 21 kinds listed, an input of 100 bytes gives index 100 % 21 = 16, `LAYERED_PRISM15N`,
// and mode 100 / 21 % 3 = 1.
void archive_bytes(const std::uint8_t* data, std::size_t size) {
  const auto& kinds = archive_element_kinds();
  // The model and mode follow from the length, so every byte stays archive.
  read_archive(std::vector<char>(data, data + size), kinds[size % kinds.size()],
               static_cast<int>(size / kinds.size() % 3));
}

// Starts from a valid template and damages it by up to eight edits, which gets past the opening of
// the file more often than raw bytes do. The template also fixes the element kind. The order of
// the draws from `input` is part of what a stored input means.
void archive_readers(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = archive_templates();
  const ArchiveTemplate& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)];
  const int mode = input.ConsumeIntegralInRange<int>(0, 2);
  std::vector<char> image;
  {
    // Held for the direct HDF5 calls of this block. `file` is declared after it and so closes
    // before the guard is released; the image must be taken while `file` is still open.
    const ::vexa::common::bulkdata::Hdf5CallGuard guard;
    const H5Id file(open_image_writable(start.image));
    edit_file(input, file.get(), 8);
    image = image_of(file.get());
  }
  read_archive(image, start.kind, mode);
}

}  // namespace kest_fuzz
