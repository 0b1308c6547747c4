// The checked vector reader of six-component rows against an unchecked read
// of the same dataset (dimensions, a vector of that size, one bare read),
// both from one in-memory archive, in one run; then 4 readers at once:
//   build/bin/bench_archive_readers [rows]   (default 1000000)
// The ratio shows what the shape checks and the lock add to the copy.

#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

namespace {

using kest::vexa::Hdf5IArchive;
using kest::vexa::Hdf5OArchive;
using kest::vexa::Vec6;

Hdf5IArchive make_archive(std::size_t rows) {
  std::vector<Vec6> data(rows);
  for (std::size_t r = 0; r < rows; ++r) data[r].setConstant(static_cast<double>(r));
  Hdf5OArchive oa;
  kest::vexa::write_double_dataset(oa, "stress", data);
  return Hdf5IArchive(oa.finish());
}

std::vector<double> unchecked_read(const Hdf5IArchive& ia) {
  hsize_t dims[2] = {0, 0};
  ia.get_dims("stress", 2, dims);
  std::vector<double> values(dims[0] * dims[1]);
  const vexa::common::bulkdata::Hdf5CallGuard guard;
  const hid_t set = H5Dopen2(ia.file_id(), "stress", H5P_DEFAULT);
  H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  H5Dclose(set);
  return values;
}

int run(const boost::program_options::variables_map& vm) {
  const auto rows = static_cast<std::size_t>(orvo::cli::bounded(vm, "rows", 1, 20'000'000));
  const Hdf5IArchive ia = make_archive(rows);
  constexpr int runs = 15;

  // Alternating the two in one loop keeps a busy machine's drift out of the ratio.
  double sink = 0;
  double baseline = 1e300;
  double checked = 1e300;
  for (int r = 0; r < runs; ++r) {
    baseline = std::min(baseline, bench::best_of(1, [&] { sink += unchecked_read(ia).back(); }));
    checked = std::min(checked, bench::best_of(1, [&] {
                         std::vector<Vec6> out;
                         kest::vexa::read_double_dataset(ia, "stress", out);
                         sink += out.back()[5];
                       }));
  }
  std::printf("rows: %zu x 6 doubles (%.1f MB)\n", rows, rows * 48.0 / 1e6);
  std::printf("unchecked read (baseline): %8.2f ms\n", baseline * 1e3);
  std::printf("read_double_dataset:       %8.2f ms  ratio %.3f\n", checked * 1e3, checked / baseline);

  const double four = bench::best_of(runs, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        std::vector<Vec6> out;
        kest::vexa::read_double_dataset(ia, "stress", out);
      });
    for (auto& t : threads) t.join();
  });
  std::printf("4 concurrent readers:      %8.2f ms  ratio %.3f to one checked read "
              "(HDF5 calls are serialised)\n",
              four * 1e3, four / checked);
  std::printf("(checksum %.17g)\n", sink);  // keeps the reads from being optimised away
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_archive_readers", "[rows]",
       "Reads a dataset of six-component rows from one in-memory archive through the\n"
       "checked reader and by a bare read, alternately, then with 4 readers at once.\n"
       "Prints both times, their ratio, the 4-reader ratio and a checksum. Default:\n"
       "about 3 seconds and 0.2 GB."});
  program.options().add_options()(
      "rows", boost::program_options::value<long long>()->default_value(1000000),
      "rows of the dataset, 1 to 20,000,000");
  program.positional("rows");
  return program.run(argc, argv, run);
}
