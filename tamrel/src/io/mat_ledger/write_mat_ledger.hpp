#pragma once
/// Writing the constant data of a model's orthotropic materials into a
/// material exchange document, in the model's unit system, with every
/// property and parameter described once in the document's `Metadata`.

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io::mat_ledger {

namespace detail {

using ptree = boost::property_tree::ptree;
/// Display name -> id of its description.
using id_map = boost::unordered_map<std::string, std::string>;

/// General notation, 16 significant digits, classic locale: "0.1", "1e-09".
std::string number_text(double value);

/// Describes `name` once in `metadata`: a `tag` child with the id `prefix` +
/// counter, the display name (from the isotropic table when `isotropic`)
/// and the units of its kind in `system`, or `Unitless`. A display name
/// already in `ids` adds nothing. A name missing from the table raises
/// "Unable to find key in unordered_map.".
void add_metadata_to_ptree(ptree& metadata, const std::string& tag, const std::string& name,
                           const std::string& prefix, std::uint64_t& counter, id_map& ids,
                           bool isotropic, boost::shared_ptr<tamrel::csm::UnitSystem> system);

/// One `ParameterValue` in `property_data` per index, each described in
/// `metadata`. An index outside `values` or `names` raises
/// `std::out_of_range` "invalid vector<T> subscript".
void write_parameter_value(ptree& property_data, ptree& metadata, const std::vector<double>& values,
                           const std::vector<std::string>& names, bool isotropic,
                           const std::vector<std::size_t>& indices, id_map& parameter_ids,
                           const std::string& prefix, std::uint64_t& counter,
                           boost::shared_ptr<tamrel::csm::UnitSystem> system);

/// Marks `property_data` as belonging to woven data set `data_set` (1 or 2).
void write_woven_puck_parameter(ptree& property_data, ptree& metadata, id_map& parameter_ids,
                                const std::string& prefix, std::uint64_t& counter, int data_set,
                                boost::shared_ptr<tamrel::csm::UnitSystem> system);

/// The description registry of one document.
struct Registry {
  explicit Registry(boost::shared_ptr<tamrel::csm::UnitSystem> units) : system(std::move(units)) {}
  boost::shared_ptr<tamrel::csm::UnitSystem> system;
  ptree metadata;
  id_map property_ids;
  id_map parameter_ids;
  std::uint64_t property_counter = 0;
  std::uint64_t parameter_counter = 0;
};

/// Appends one `Material` to `matml_doc`.
void write_material(ptree& matml_doc, Registry& registry,
                    const tamrel::csm::OrthotropicMaterial& material);

/// The document text: no XML declaration, two blanks per level, markup
/// characters escaped except the apostrophe.
std::string render_document(const ptree& document);

/// Writes the rendered document beside `path` and renames it over `path`,
/// so the old file stays whole until the new one is. Raises
/// `orvo::runtime_error` "write_mat_ledger: cannot write " + path.
void write_material_file(const boost::filesystem::path& path, const ptree& document);

}  // namespace detail

template <typename G>
unsigned write_materials_t(const boost::filesystem::path& path, G& graph) {
  using tamrel::csm::OrthotropicMaterial;
  const boost::shared_ptr<tamrel::csm::UnitSystem> system =
      tamrel::csm::GraphPropertyFunc<G>(graph).unit_system();
  // Without units every value would be written without saying what it means.
  if (!system || system->type() == tamrel::csm::UNIT_SYSTEM_NONE)
    ORVO_RUNTIME_ERROR("write_mat_ledger: Model has no unit system.");

  detail::ptree document;
  detail::ptree& ledger = document.add_child("MaterialLedger", detail::ptree());
  ledger.put("<xmlattr>.version", "18.0.0.60");
  ledger.put("<xmlattr>.versiondate", "29.08.2016 15:02:00");
  detail::ptree& matml_doc = ledger.add_child("Materials.MatML_Doc", detail::ptree());
  detail::Registry registry(system);
  for (std::size_t vd = 0; vd < num_vertices(graph); ++vd)
    if (OrthotropicMaterial::is(graph[vd].type()))
      detail::write_material(matml_doc, registry, *graph[vd].template get<OrthotropicMaterial>());
  matml_doc.add_child("Metadata", registry.metadata);
  detail::write_material_file(path, document);
  return 0;
}

extern template unsigned write_materials_t<tamrel::csm::ModelGraph>(
    const boost::filesystem::path&, tamrel::csm::ModelGraph&);

}  // namespace tamrel::io::mat_ledger
