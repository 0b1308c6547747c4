#pragma once
/// Loading of the material exchange document into the orthotropic materials
/// of a model graph. The document is read and applied to staged copies of the
/// materials first; the graph changes only once the whole document has been
/// read, so a failing document leaves the graph as it was.

#include <array>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo/unique_name.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io::mat_ledger {

namespace detail {

using ptree = boost::property_tree::ptree;
/// Description id -> display name.
using name_map = boost::unordered_map<std::string, std::string>;
/// Description id -> its unit factors, each already raised to its power.
using unit_factor_map = boost::unordered_map<std::string, std::vector<tamrel::csm::Unit>>;

/// The parts of a document that every material refers to.
struct Document {
  ptree tree;
  /// Material name -> transfer id of the platform.
  boost::unordered_map<std::string, std::string> transfer_ids;
  name_map names;
  unit_factor_map units;
  /// Description id -> the unit names of its description the loader does
  /// not know (its values are then taken unconverted).
  boost::unordered_map<std::string, std::vector<std::string>> unknown_units;
  /// Unknown unit names already reported for this document.
  boost::unordered_set<std::string> reported_units;
  const ptree* matml_doc = nullptr;
};

/// The deepest element nesting a document may have.
inline constexpr std::size_t max_element_depth = 256;

/// Parses the document in `in` and reads the transfer ids and every
/// description; `source` names it in errors (the file path). Throws the
/// property tree's errors for unreadable text or a missing required node,
/// and `orvo::runtime_error` for a unit power outside 16 bits.
void read_document(std::istream& in, const std::string& source, Document& document);

/// Blanks removed, split at commas (backslash escapes, double-quote quotes),
/// each token a number. Throws the tokenizer's or the conversion's error.
std::vector<double> read_value_list(const std::string& text);
/// One number when the text holds a digit, else 0.
double read_single_value(const std::string& text);

/// "Linear Multivariate", "Nearest Neighbor", "Radial Basis" -> the
/// interpolation library's name of that algorithm; anything else throws
/// `orvo::runtime_error`.
std::string mld_algorithm_to_gil_algorithm(const std::string& name);

/// Product of the unit factors of `id`: a unit with the number that one of
/// it is worth, which is not 1 when the factors mix base units of different
/// systems (N mm^-2 is 1e6 kg m^-1 s^-2). Dimensionless 1 without factors.
tamrel::csm::Quantity unit_of(const std::string& id, const unit_factor_map& units);
/// `value` in `unit` expressed in `model`; unchanged without a model unit
/// system (null or type 0), only scaled by the unit's number when the unit
/// is dimensionless. Pure temperatures convert as temperatures.
double convert_value(double value, const tamrel::csm::Quantity& unit,
                     const tamrel::csm::UnitSystem* model);

/// Logs a warning for every unknown unit name of a description that the
/// `PropertyData` and `ParameterValue` elements of `bulk_details` use,
/// once per document and name, naming the first material that uses it.
void report_unknown_units(const ptree& bulk_details, const std::string& material,
                          Document& document);

/// Names the material and the property a failure belongs to.
struct Item {
  std::string material;
  std::string property;
  std::string id;
};

/// One independent variable of a material table, in the model's units.
struct FieldVariable {
  std::string name;
  std::vector<double> values;
  std::pair<double, double> bounds;
  double default_value = 0.0;
  std::string parameter_id;
  tamrel::csm::Unit unit;
};

/// The field variables of one `PropertyData`, in document order. A
/// parameter id without description throws "Unable to find key in
/// unordered_map."; a variable without values and without one of its bounds
/// throws `SkipProperty`.
std::vector<FieldVariable> get_variable_field_tuples(const ptree& property_data,
                                                     const Document& document,
                                                     const tamrel::csm::UnitSystem* model,
                                                     const Item& item);

/// Raised for data the loader leaves out with a warning (empty value lists).
struct SkipProperty {
  std::string reason;
};

/// A material being loaded: a copy of the graph's material (or a new one)
/// and what the document changed in it.
struct MaterialStage {
  explicit MaterialStage(const tamrel::csm::OrthotropicMaterial& start) : material(start) {}
  boost::shared_ptr<tamrel::csm::OrthotropicMaterial> existing;  // empty for a new one
  tamrel::csm::OrthotropicMaterial material;
  std::array<bool, tamrel::csm::OrthotropicMaterial::PropertyType::count> touched{};
  bool ply_type_touched = false;
  std::string transfer_id;
};

/// Applies every `PropertyData` of `bulk_details` to `stage` and adds the
/// names of the field variables of its tables to `field_variables`.
void apply_properties(const ptree& bulk_details, MaterialStage& stage, const Document& document,
                      const tamrel::csm::UnitSystem* model,
                      boost::unordered_set<std::string>& field_variables);

/// Copies what the document changed from `stage` into `target`, by setters.
void commit_stage(const MaterialStage& stage, tamrel::csm::OrthotropicMaterial& target);

}  // namespace detail

/// Creates an orthotropic material named `name` (its id made unique among
/// the materials of `graph`, `id` replacing a name-following id when not
/// empty) in the smallest free vertex slot, and returns its vertex.
template <typename G>
typename boost::graph_traits<G>::vertex_descriptor create_material_vertex(G& graph,
                                                                          const std::string& name,
                                                                          const std::string& id,
                                                                          bool flag) {
  auto material = boost::make_shared<tamrel::csm::OrthotropicMaterial>();
  material->update_name(name, id, graph);
  const auto vd = orvo::graph::add_vertex(graph, material, flag);
  material->vd_cache(vd);
  return vd;
}

/// The document in `in`, named `source` in logs and errors.
template <typename G>
unsigned load_materials_t(std::istream& in, const std::string& source, G& graph) {
  using tamrel::csm::OrthotropicMaterial;
  ORVO_LOG(info) << "Load materials from Material Ledger file " << source;
  const boost::shared_ptr<tamrel::csm::UnitSystem> system =
      tamrel::csm::GraphPropertyFunc<G>(graph).unit_system();
  if (system)
    ORVO_LOG(debug) << " - Model unit system is " << *system;
  else
    ORVO_LOG(warning) << "load_materials_t: Model has no unit system.";

  std::vector<boost::shared_ptr<OrthotropicMaterial>> existing;
  std::vector<std::string> ids_in_use;
  for (std::size_t vd = 0; vd < num_vertices(graph); ++vd) {
    if (graph[vd].type() != OrthotropicMaterial::type()) continue;
    existing.push_back(graph[vd].template get<OrthotropicMaterial>());
    ids_in_use.push_back(existing.back()->id());
  }

  detail::Document document;
  detail::read_document(in, source, document);

  boost::unordered_set<std::string> field_variables;
  std::vector<std::unique_ptr<detail::MaterialStage>> stages;
  std::map<const OrthotropicMaterial*, detail::MaterialStage*> stage_of;
  unsigned count = 0;
  boost::unordered_set<std::string> names_seen;
  for (const auto& [key, material_node] : *document.matml_doc) {
    if (key != "Material") continue;
    const detail::ptree& bulk = material_node.get_child("BulkDetails");
    const std::string name = bulk.get_child("Name").data();
    ORVO_LOG(debug) << "- Processing material " << name;
    ++count;
    detail::report_unknown_units(bulk, name, document);

    const auto tid = document.transfer_ids.find(name);
    const std::string transfer_id = tid == document.transfer_ids.end() ? "" : tid->second;
    boost::shared_ptr<OrthotropicMaterial> match;
    if (!transfer_id.empty())
      for (const auto& m : existing)
        if (m->ext_id() == transfer_id) {
          match = m;
          break;
        }
    if (!match)
      for (const auto& m : existing)
        if (m->id() == name) {
          match = m;
          break;
        }

    const bool repeated = !names_seen.insert(name).second;
    detail::MaterialStage* stage = nullptr;
    if (match) {
      if (repeated)
        ORVO_LOG(warning) << "load_mat_ledger: material `" << name
                          << "` appears more than once in the document; the later one is used.";
      ORVO_LOG(debug) << "  - Update existing material in graph";
      auto& shared = stage_of[match.get()];
      if (!shared) {
        stages.push_back(std::make_unique<detail::MaterialStage>(*match));
        stages.back()->existing = match;
        shared = stages.back().get();
      }
      stage = shared;
    } else {
      ORVO_LOG(debug) << "  - Create new material in graph";
      // The id the material will get when it is added after the new ones
      // before it, so that messages and logs already name it rightly.
      OrthotropicMaterial fresh(name);
      fresh.id(orvo::get_unique_name(name, ids_in_use));
      ids_in_use.push_back(fresh.id());
      if (repeated)
        ORVO_LOG(warning) << "load_mat_ledger: material `" << name
                          << "` appears more than once in the document; the later one is added "
                             "as a material of its own with the id `"
                          << fresh.id() << "`.";
      stages.push_back(std::make_unique<detail::MaterialStage>(fresh));
      stage = stages.back().get();
    }
    if (!transfer_id.empty()) {
      stage->material.locked(true);
      stage->material.ext_id(transfer_id);
      stage->transfer_id = transfer_id;
    }
    detail::apply_properties(bulk, *stage, document, system.get(), field_variables);
    ORVO_LOG(debug) << "  Resulting Material: " << stage->material;
  }

  for (const auto& stage : stages) {
    boost::shared_ptr<OrthotropicMaterial> target = stage->existing;
    if (!target) {
      const auto vd = create_material_vertex(graph, stage->material.name(), "", true);
      target = graph[vd].template get<OrthotropicMaterial>();
    }
    detail::commit_stage(*stage, *target);
  }
  orvo::graph::graph_property_traits<G>::get(graph).field_variable_names.swap(field_variables);
  ORVO_LOG(info) << "End of material load from Material Ledger file.";
  return count;
}

extern template unsigned load_materials_t<tamrel::csm::ModelGraph>(std::istream&,
                                                                    const std::string&,
                                                                    tamrel::csm::ModelGraph&);

}  // namespace tamrel::io::mat_ledger
