// Write + read time of property columns against bare H5Dwrite / H5Dread of
// the same arrays, measured in the same run on files held in memory (the
// core driver without backing store), so that disk speed does not hide the
// columns' own cost. Prints the median of several repetitions and the ratio.
//
//   build/bin/bench_kesth5_columns [rows] [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "orvo/io/h5/library.hpp"
#include "tamrel/src/io/kesth5/property_accessor.hpp"

namespace {

namespace kesth5 = tamrel::io::kesth5;
using Clock = std::chrono::steady_clock;
using orvo::linalg::Vector3;

// Gives each file a new name (bench-0.h5, bench-1.h5, ...), so no two files of one run share one.
// The image grows in steps of 64 MiB, and the false argument means that closing the file writes
// nothing to disk.
H5::H5File memory_file() {
  static int counter = 0;
  H5::FileAccPropList access;
  access.setCore(std::size_t{64} << 20, false);
  return H5::H5File("bench-" + std::to_string(counter++) + ".h5", H5F_ACC_TRUNC,
                    H5::FileCreatPropList::DEFAULT, access);
}

// Seconds of one write followed by one read, each in a fresh in-memory file.
double time_once(const std::function<void(const H5::Group&)>& write_and_read) {
  // Created before the clock starts and closed by its destructor after the elapsed time has been
  // computed, so neither creating nor closing the file is timed.
  H5::H5File file = memory_file();
  const auto start = Clock::now();
  write_and_read(file);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy. With 7 samples it returns the fourth smallest; with an even number it takes
// the upper of the two middle ones, without averaging. At least one sample is required, which the
// lower bound of 1 on the repetitions ensures.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Uses one type for both the file and the memory side. The buffer must have room for rows x
// columns items of that type.
void bare_write_read(const H5::Group& group, hid_t type, hsize_t rows, hsize_t columns,
                     const void* data, void* buffer) {
  const hsize_t dims[2] = {rows, columns};
  const hid_t space = H5Screate_simple(2, dims, nullptr);
  hid_t dataset =
      H5Dcreate2(group.getId(), "bare", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
  H5Dclose(dataset);
  // The dataset is closed and opened again by name, so the read includes the lookup that a
  // separate reader would need.
  dataset = H5Dopen2(group.getId(), "bare", H5P_DEFAULT);
  H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
  // For variable-length data HDF5 allocates the memory of each element during the read, and the
  // caller's vector owns only the pointers. Without the reclaim every repetition would leak all
  // strings or lists. Two tests are needed because a variable-length string has class H5T_STRING,
  // not H5T_VLEN. The dataspace must still be open here.
  if (H5Tis_variable_str(type) > 0 || H5Tget_class(type) == H5T_VLEN)
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer);
  H5Dclose(dataset);
  H5Sclose(space);
}

// Median times in seconds; kind points to a string literal and is not owned.
struct Result {
  const char* kind;
  double bare;
  double column;
};

// Writes the filled column, then reads it into a new, empty column of the same name, since the
// name is what links the two. The cast is valid only because the columns passed in are not
// themselves const objects.
template <typename Column>
double column_write_read(const Column& filled, const H5::Group& group) {
  const_cast<Column&>(filled).write(group);
  Column reader = Column(filled.name, 0, 0, true);
  reader.read(group);
  return static_cast<double>(reader.size());
}

// Alternates the two candidates so that drifts of the machine hit both.
Result measure(const char* kind, int repetitions, const std::function<void(const H5::Group&)>& bare,
               const std::function<void(const H5::Group&)>& column) {
  std::vector<double> bare_times, column_times;
  for (int r = 0; r < repetitions; ++r) {
    bare_times.push_back(time_once(bare));
    column_times.push_back(time_once(column));
  }
  return {kind, median(bare_times), median(column_times)};
}

// Starts from an empty column and reserves nothing, so the cost of growing is part of the result.
// The values must not be empty, as the time is divided by their number.
template <typename Column, typename Value>
double fill_ns_per_value(const std::vector<Value>& values) {
  Column column("fill", 0, 0, true);
  const auto start = Clock::now();
  for (const auto& value : values) column.push_back(value);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(values.size());
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "rows", 1, 20'000'000));
  const int repetitions = static_cast<int>(orvo::cli::bounded(vm, "repetitions", 1, 1000));
  orvo::io::h5::prepare_library();

  std::vector<double> doubles(n);
  std::vector<unsigned> unsigneds(n);
  std::vector<Vector3> points(n);
  std::vector<std::string> strings(n);
  std::vector<std::vector<unsigned>> sequences(n);
  // List lengths cycle through 0 to 4, so empty rows are covered too: row 5 is empty and row 7
  // holds 7, 7.
  for (std::size_t i = 0; i < n; ++i) {
    doubles[i] = 0.001 * static_cast<double>(i);
    unsigneds[i] = static_cast<unsigned>(i * 7);
    points[i] = Vector3(doubles[i], -doubles[i], 1.0);
    strings[i] = "Ply." + std::to_string(i);
    sequences[i].assign(i % 5, static_cast<unsigned>(i));
  }

  // The columns receive their values in one assignment, outside the timed part; filling value by
  // value is measured separately at the end.
  kesth5::FloatPropertyAccessor float_column("float", 0, 0, true);
  float_column.values = doubles;
  kesth5::UnsignedPropertyAccessor unsigned_column("unsigned", 0, 0, true);
  unsigned_column.values = unsigneds;
  kesth5::CoordsPropertyAccessor coords_column("coords", 0, 0, true);
  coords_column.values = points;
  kesth5::StringPropertyAccessor string_column("string", 0, 0, true);
  string_column.values = strings;
  kesth5::UnsignedVecPropertyAccessor vec_column("unsigned_vec", 0, 0, true);
  vec_column.values = sequences;

  // The bare calls get their arrays ready-made, as a caller holding them in
  // HDF5's own memory layout would.
  std::vector<const char*> texts;
  // These pointers refer to the characters inside strings, which must stay unchanged until the
  // last String measurement.
  for (const auto& s : strings) texts.push_back(s.c_str());
  std::vector<int> entries;
  std::vector<hvl_t> rows;
  // All entries are in place before the next loop takes addresses into them; appending later could
  // move the storage and leave the rows dangling.
  for (const auto& seq : sequences) entries.insert(entries.end(), seq.begin(), seq.end());
  // The offset advances by the length of row i before i itself moves on, so the order of the two
  // steps matters. Lengths 0, 1, 2, 3, 4 give the offsets 0, 0, 1, 3, 6.
  for (std::size_t i = 0, offset = 0; i < n; offset += sequences[i].size(), ++i)
    rows.push_back(hvl_t{sequences[i].size(), entries.data() + offset});
  // H5T_C_S1 is a predefined type that cannot be altered, so a copy is made variable in length and
  // marked as UTF-8.
  const hid_t vl_string = H5Tcopy(H5T_C_S1);
  H5Tset_size(vl_string, H5T_VARIABLE);
  H5Tset_cset(vl_string, H5T_CSET_UTF8);
  const hid_t vl_int = H5Tvlen_create(H5T_NATIVE_INT);

  // The initialisers run from top to bottom, one column kind after the other. Each bare lambda
  // allocates its output inside the timed part, so the bare figure includes that allocation.
  const std::vector<Result> results = {
      measure("Float", repetitions,
              [&](const H5::Group& g) {
                std::vector<double> out(n);
                bare_write_read(g, H5T_NATIVE_DOUBLE, n, 1, doubles.data(), out.data());
              },
              [&](const H5::Group& g) { column_write_read(float_column, g); }),
      measure("Unsigned", repetitions,
              [&](const H5::Group& g) {
                std::vector<unsigned> out(n);
                bare_write_read(g, H5T_NATIVE_UINT32, n, 1, unsigneds.data(), out.data());
              },
              [&](const H5::Group& g) { column_write_read(unsigned_column, g); }),
      measure("Coords", repetitions,
              [&](const H5::Group& g) {
                std::vector<double> out(3 * n);
                // Passes the points as one flat n x 3 block of doubles, which relies on Vector3
                // holding exactly three doubles without padding.
                bare_write_read(g, H5T_NATIVE_DOUBLE, n, 3, points.data()->data(), out.data());
              },
              [&](const H5::Group& g) { column_write_read(coords_column, g); }),
      measure("String", repetitions,
              [&](const H5::Group& g) {
                std::vector<char*> out(n, nullptr);
                bare_write_read(g, vl_string, n, 1, texts.data(), out.data());
              },
              [&](const H5::Group& g) { column_write_read(string_column, g); }),
      measure("UnsignedVec", repetitions,
              [&](const H5::Group& g) {
                std::vector<hvl_t> out(n, hvl_t{0, nullptr});
                bare_write_read(g, vl_int, n, 1, rows.data(), out.data());
              },
              [&](const H5::Group& g) { column_write_read(vec_column, g); }),
  };
  // The lambdas above use both type handles, so they are closed only once all measurements have
  // finished.
  H5Tclose(vl_string);
  H5Tclose(vl_int);

  std::printf("kesth5 columns, %zu rows, median of %d, write + read in memory\n", n, repetitions);
  std::printf("%-12s %12s %12s %8s\n", "column", "bare ms", "column ms", "ratio");
  for (const auto& r : results)
    std::printf("%-12s %12.2f %12.2f %8.2f\n", r.kind, 1e3 * r.bare, 1e3 * r.column,
                r.column / r.bare);

  std::printf("\npush_back fill, ns per value (std::vector::push_back for reference)\n");
  // Left without a reserve, like the columns below, so that both sides pay for growing.
  std::vector<double> plain;
  const auto start = Clock::now();
  for (const double d : doubles) plain.push_back(d);
  std::printf("%-12s %8.1f\n", "reference",
              std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                  static_cast<double>(n));
  std::printf("%-12s %8.1f\n", "Float", fill_ns_per_value<kesth5::FloatPropertyAccessor>(doubles));
  std::printf("%-12s %8.1f\n", "Unsigned",
              fill_ns_per_value<kesth5::UnsignedPropertyAccessor>(unsigneds));
  std::printf("%-12s %8.1f\n", "Coords", fill_ns_per_value<kesth5::CoordsPropertyAccessor>(points));
  std::printf("%-12s %8.1f\n", "String", fill_ns_per_value<kesth5::StringPropertyAccessor>(strings));
  std::printf("%-12s %8.1f\n", "UnsignedVec",
              fill_ns_per_value<kesth5::UnsignedVecPropertyAccessor>(sequences));
  // Summing the reference vector and printing the result gives its contents a use, so the compiler
  // cannot drop the loop that filled it. With 1,000,000 rows the sum is about 499999500.
  double checksum = 0.0;
  for (const double d : plain) checksum += d;
  std::printf("(checksum %.17g)\n", checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_kesth5_columns", "[rows [repetitions]]",
       "Times writing and reading the model file's property columns (float, unsigned,\n"
       "coordinates, string, unsigned list) against bare HDF5 calls on the same arrays,\n"
       "in files held in memory, then the cost of filling each column value by value.\n"
       "Prints the median times, their ratios and a checksum. Default: about 45\n"
       "seconds and 0.5 GB."});
  program.options().add_options()(
      "rows", boost::program_options::value<long long>()->default_value(1'000'000),
      "rows per column, 1 to 20,000,000")(
      "repetitions", boost::program_options::value<long long>()->default_value(7),
      "repetitions of each measurement, 1 to 1000");
  // The order of these calls sets the meaning of bare arguments: "1000 3" runs 1000 rows with 3
  // repetitions.
  program.positional("rows").positional("repetitions");
  return program.run(argc, argv, run);
}
