#pragma once
/// Small helpers of the material-document tests: models with a unit system,
/// documents written from inline text, and a printout of every material that
/// tells whether a load changed anything.

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace mat_ledger_test {

using tamrel::csm::ModelGraph;
using tamrel::csm::OrthotropicMaterial;
using Kind = OrthotropicMaterial::PropertyType;

inline boost::filesystem::path data_file(const std::string& name) {
  return boost::filesystem::path(MAT_LEDGER_DATA_DIR) / name;
}

inline tamrel::csm::GraphProperty<std::uint64_t>& record(ModelGraph& g) {
  return orvo::graph::graph_property_traits<ModelGraph>::get(g);
}

/// `system` is a unit-system name, "" for a model without one.
inline void set_units(ModelGraph& g, const std::string& system) {
  record(g).unit_system = system.empty()
                              ? boost::shared_ptr<tamrel::csm::UnitSystem>()
                              : boost::make_shared<tamrel::csm::UnitSystem>(
                                    tamrel::csm::make_unit_system(system));
}

/// A file in a fresh folder under the temporary directory, removed with it.
class TempDir {
public:
  TempDir() : path_(boost::filesystem::temp_directory_path() /
                    boost::filesystem::unique_path("mat_ledger_%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(path_);
  }
  ~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::permissions(path_, boost::filesystem::owner_all, ec);
    boost::filesystem::remove_all(path_, ec);
  }
  const boost::filesystem::path& path() const { return path_; }
  boost::filesystem::path write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    std::ofstream(file.string(), std::ios::binary) << text;
    return file;
  }

private:
  boost::filesystem::path path_;
};

inline std::string read_file(const boost::filesystem::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Every vertex type and every material with all its sets, all rows, field
/// variables and string properties, plus the field-variable names.
inline std::string snapshot(const ModelGraph& g) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd) {
    out << vd << ":" << g[vd].type() << "\n";
    if (g[vd].type() != OrthotropicMaterial::type()) continue;
    const auto m = g[vd].get<OrthotropicMaterial>();
    out << m->name() << "|" << m->id() << "|" << m->ext_id() << "|" << m->locked() << "|"
        << m->ply_type() << "\n";
    for (int k = 0; k < Kind::count; ++k) {
      const auto kind = static_cast<Kind::type>(k);
      if (!m->is_property_set_active(kind)) continue;
      const auto& set = m->at(kind);
      const auto gil = set.get_gil();
      out << " kind " << k << " " << set.algorithm() << " "
          << set.get_string_property("PuckMaterialClassification") << ":";
      for (const auto& v : gil.variable_names) out << " var " << v;
      for (const auto& row : gil.rows) {
        out << " [";
        for (double x : row) out << x << ",";
        out << "]";
      }
      out << "\n";
    }
  }
  std::set<std::string> names(record(const_cast<ModelGraph&>(g)).field_variable_names.begin(),
                              record(const_cast<ModelGraph&>(g)).field_variable_names.end());
  for (const auto& n : names) out << "field variable " << n << "\n";
  return out.str();
}

/// The only material of `g` with this id.
inline boost::shared_ptr<OrthotropicMaterial> material(const ModelGraph& g, const std::string& id) {
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd)
    if (g[vd].type() == OrthotropicMaterial::type() && g[vd].get<OrthotropicMaterial>()->id() == id)
      return g[vd].get<OrthotropicMaterial>();
  return {};
}

inline std::vector<double> row(const ModelGraph& g, const std::string& id, Kind::type kind,
                               std::size_t r = 0) {
  return material(g, id)->at(kind).get_gil().rows.at(r);
}

}  // namespace mat_ledger_test
