/*
 * Writes a complete result file: the root attributes, then a group "sets" with one numbered group
 * per set, each holding its attributes and one subgroup per container. The content is checked
 * first, then written to a temporary path supplied by the saving helper. Names, numbering and
 * element types have to stay in step with the reader, which refuses other ones.
 */
#include <H5Cpp.h>

#include <string>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"
#include "quobin/kelvo/rst_file.hpp"

namespace quobin::kelvo {

namespace {

// `type` describes the value in memory as well as in the file, so T must have exactly its width
// and sign.
template <typename T>
void write_scalar(const H5::H5Object& object, const std::string& name, const H5::PredType& type,
                  const T& value) {
  H5::Attribute attribute = object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
  attribute.write(type, &value);
}

template <typename T>
void write_column(const H5::Group& group, const std::string& name, const H5::PredType& type,
                  const std::vector<T>& values) {
  const hsize_t dims[1] = {values.size()};
  H5::DataSet set = group.createDataSet(name, type, H5::DataSpace(1, dims));
  // A column without values is still created, with extent 0, because the reader demands the
  // dataset.
  if (!values.empty()) set.write(values.data(), type);
}

void write_set(const H5::Group& sets, std::size_t number, const RstSet& set) {
  const H5::Group group = sets.createGroup(std::to_string(number));
  write_scalar(group, "time", H5::PredType::IEEE_F64LE, set.time);
  write_scalar(group, "load_step", H5::PredType::STD_U64LE, set.load_step);
  write_scalar(group, "substep", H5::PredType::STD_U64LE, set.substep);
  write_scalar(group, "cumulative_iteration", H5::PredType::STD_U64LE, set.cumulative_iteration);
  // Copied to a one-byte integer to match STD_U8LE, since the library reads the memory as that
  // type.
  const std::uint8_t principal = set.has_principal_stresses ? 1 : 0;
  write_scalar(group, "has_principal_stresses", H5::PredType::STD_U8LE, principal);
  for (std::size_t i = 0; i < num_rst_containers; ++i) {
    const ResultContainer& c = set.containers[i];
    const H5::Group container = group.createGroup(rst_container_names[i]);
    // These are the types read_column insists on: unsigned 32-bit labels, unsigned 64-bit offsets
    // and 64-bit floats.
    write_column(container, "labels", H5::PredType::STD_U32LE, c.labels());
    write_column(container, "offsets", H5::PredType::STD_U64LE, c.offsets());
    write_column(container, "values", H5::PredType::IEEE_F64LE, c.values());
  }
}

}  // namespace

void write_rst_file(const boost::filesystem::path& path, const RstFileContent& content) {
  const std::string file_name = path.string();
  // Both content checks run before anything is written, so refused content creates no file.
  if (content.unit_system < 0 || content.unit_system > 7)
    ORVO_RUNTIME_ERROR(file_name + ": unit system " + std::to_string(content.unit_system) +
                       " is outside 0 to 7");
  // A variable-length string ends at its first NUL in HDF5, so such a title would be read back cut
  // short.
  if (content.title.find('\0') != std::string::npos)
    ORVO_RUNTIME_ERROR(file_name + ": the title holds a NUL character");

  orvo::io::h5::prepare_library();
  try {
    // The HDF5 objects are local to the callback and are closed when it returns, before the helper
    // goes on with the finished file.
    orvo::io::save_replacing(path, [&](const boost::filesystem::path& temporary) {
      H5::H5File file(temporary.string(), H5F_ACC_TRUNC);
      orvo::io::h5::create_vl_str_attribute(file, "format", rst_format_name);
      write_scalar(file, "format_version", H5::PredType::STD_U32LE, rst_format_version);
      write_scalar(file, "unit_system", H5::PredType::STD_I32LE, content.unit_system);
      orvo::io::h5::create_vl_str_attribute(file, "title", content.title);
      const H5::Group sets = file.createGroup("sets");
      // Set names count from 1, as read_header expects: the first element becomes "1".
      for (std::size_t n = 0; n < content.sets.size(); ++n) write_set(sets, n + 1, content.sets[n]);
    });
  } catch (const H5::Exception& e) {
    ORVO_RUNTIME_ERROR(file_name + ": cannot write the result file: " + e.getDetailMsg());
  } catch (const std::system_error& e) {
    ORVO_RUNTIME_ERROR(file_name + ": cannot write the result file: " + e.what());
  }
}

}  // namespace quobin::kelvo
