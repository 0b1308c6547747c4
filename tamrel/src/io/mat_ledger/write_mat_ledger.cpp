/*
 * Turns the constant property sets of materials into an XML tree and saves it as a file. For each
 * material, MaterialWriter walks the property kinds in numeric order and adds PropertyData
 * elements for the sets it exports. Properties and parameters are registered through
 * add_metadata_to_ptree, which gives each display name one id; the shared Registry lets later
 * materials point to the same ids. The metadata is therefore complete only after the last
 * material. The file is written last, so an error while the tree is built leaves the target
 * untouched.
 */
#include "tamrel/src/io/mat_ledger/write_mat_ledger.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <locale>
#include <sstream>
#include <system_error>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"
#include "tamrel/csm/units.hpp"
#include "tamrel/src/csm/name_table.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tamrel/src/io/mat_ledger/name_tables.hpp"

namespace tamrel::io::mat_ledger {

template unsigned write_materials_t<tamrel::csm::ModelGraph>(const boost::filesystem::path&,
                                                              tamrel::csm::ModelGraph&);

// The result is 0 whenever the call returns; failures such as a missing unit system or an
// unwritable path come out as errors raised on the way.
unsigned write_materials(const boost::filesystem::path& path, tamrel::csm::ModelGraph& graph) {
  return write_materials_t(path, graph);
}

namespace detail {

using tamrel::csm::OrthotropicMaterial;
using tamrel::csm::PropertySet;
using tamrel::csm::Unit;
using Kind = OrthotropicMaterial::PropertyType;

// The classic locale keeps the decimal point a dot whatever the global locale is. Sixteen digits
// hide binary noise, as 0.1 would read 0.10000000000000001 with 17, at the price that some doubles
// do not read back bit for bit. From 1e16 on, exponents are used: 1e15 prints as 1000000000000000,
// 1e16 as 1e+16.
std::string number_text(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(16);
  text << value;
  return text.str();
}

namespace {

// The power attribute appears only when it differs from 1, so a density gets a bare mass unit and
// a length unit with power -3.
void write_units(ptree& details, const Unit& unit) {
  ptree& units = details.add_child("Units", ptree());
  for (const auto& [name, power] : unit.description()) {
    ptree& u = units.add_child("Unit", ptree());
    if (power != 1) u.put("<xmlattr>.power", std::to_string(power));
    u.put("Name", name);
  }
}

// Uses add rather than put, so each call appends a further Qualifier; put would overwrite the
// first one.
ptree& add_qualifier(ptree& parent, const std::string& name, const std::string& text) {
  ptree& q = parent.add("Qualifier", text);
  q.put("<xmlattr>.name", name);
  return q;
}

}  // namespace

// Looks the unit up by the internal name but registers the id by the display name. Names with the
// same text thus share one description, and whichever comes first fixes its units. A name found in
// unit_map needs a non-null system.
void add_metadata_to_ptree(ptree& metadata, const std::string& tag, const std::string& name,
                           const std::string& prefix, std::uint64_t& counter, id_map& ids,
                           bool isotropic, boost::shared_ptr<tamrel::csm::UnitSystem> system) {
  const std::string& display =
      (isotropic ? isotropic_property_name_table() : property_name_table()).at(name);
  if (ids.find(display) != ids.end()) return;
  // The units are worked out before anything is added, so a failure leaves
  // the registry as it was.
  const auto kind = unit_map().find(name);
  if (kind != unit_map().end() && kind->second != "density" && kind->second != "stress" &&
      kind->second != "thermal expansion" && kind->second != "temperature" &&
      kind->second != "energy per area")
    ORVO_RUNTIME_ERROR("write_mat_ledger: unit name not found in unit_map.");

  // With the counters of a new Registry, the first property becomes pr0 and the first parameter
  // pa0.
  const std::string id = prefix + std::to_string(counter);
  ptree& details = metadata.add_child(tag, ptree());
  details.put("<xmlattr>.id", id);
  ++counter;
  details.put("Name", display);
  if (kind == unit_map().end()) {
    details.add_child("Unitless", ptree());
  } else {
    using namespace tamrel::csm;
    const UnitSystem& s = *system;
    if (kind->second == "stress") {
      // Stress is mass / (length * time squared). If compound_units has a name for that
      // combination, a single Unit with this name is written; otherwise the base units are listed
      // with their powers.
      const Unit stress = ((mass(s) * length(s).pow(-1)).unit() * time(s).pow(-2)).unit();
      const auto compound = units::compound_units().find(stress.description());
      if (compound != units::compound_units().end()) {
        details.add_child("Units", ptree()).add_child("Unit", ptree()).put("Name", compound->second);
      } else {
        write_units(details, stress);
      }
    } else if (kind->second == "density") {
      write_units(details, (mass(s) * length(s).pow(-3)).unit());
    } else if (kind->second == "thermal expansion") {
      write_units(details, (dimensionless(s) * temperature(s).pow(-1)).unit());
    } else if (kind->second == "energy per area") {
      // Energy per area is force per length: mass per time squared.
      write_units(details, (mass(s) * time(s).pow(-2)).unit());
    } else {
      write_units(details, temperature(s));
    }
  }
  ids[display] = id;
}

void write_parameter_value(ptree& property_data, ptree& metadata, const std::vector<double>& values,
                           const std::vector<std::string>& names, bool isotropic,
                           const std::vector<std::size_t>& indices, id_map& parameter_ids,
                           const std::string& prefix, std::uint64_t& counter,
                           boost::shared_ptr<tamrel::csm::UnitSystem> system) {
  for (const std::size_t d : indices) {
    // Both look-ups come before the child is added, so a bad index leaves no half-filled
    // ParameterValue behind.
    const std::string& name = checked(names, d);
    const double value = checked(values, d);
    ptree& pv = property_data.add_child("ParameterValue", ptree());
    pv.put("<xmlattr>.format", "float");
    add_metadata_to_ptree(metadata, "ParameterDetails", name, prefix, counter, parameter_ids,
                          isotropic, system);
    const std::string& display =
        (isotropic ? isotropic_property_name_table() : property_name_table()).at(name);
    pv.put("<xmlattr>.parameter", parameter_ids.at(display));
    pv.put("Data", number_text(value));
  }
}

void write_woven_puck_parameter(ptree& property_data, ptree& metadata, id_map& parameter_ids,
                                const std::string& prefix, std::uint64_t& counter, int data_set,
                                boost::shared_ptr<tamrel::csm::UnitSystem> system) {
  // Needs a fresh property without qualifiers or parameter values: put_child here and put below
  // address the first child of that name and would replace its content. Callers therefore mark a
  // property directly after creating it.
  ptree& pv = property_data.put_child("ParameterValue", ptree());
  pv.put("Data", "Woven Specification for Puck");
  pv.put("<xmlattr>.format", "string");
  add_metadata_to_ptree(metadata, "ParameterDetails", "Material Property", prefix, counter,
                        parameter_ids, false, system);
  pv.put("<xmlattr>.parameter", parameter_ids.at(property_name_table().at("Material Property")));
  ptree& set = property_data.put("Qualifier", std::to_string(data_set));
  set.put("<xmlattr>.name", "Data Set");
  add_qualifier(property_data, "Data Set Information",
                "minOccurrences::2$$maxOccurrences::2$$Name::Unidirectional");
}

namespace {

// Holds only references, so the tree, the registry and the material must outlive it. The
// PropertyData references its methods pass around stay valid while siblings are appended, because
// a property tree keeps its children in separate nodes.
class MaterialWriter {
public:
  MaterialWriter(ptree& bulk, Registry& registry, const OrthotropicMaterial& material)
      : bulk_(bulk), r_(registry), m_(material) {}

  // Sets that are not constant, or do not apply to an isotropic material, are logged and skipped,
  // so one unsuitable set does not stop the export.
  void write() {
    // An undefined ply type writes no property, which also keeps its name out of the table look-up
    // below.
    if (m_.ply_type() != OrthotropicMaterial::PlyTypes::UNDEFINED) {
      ptree& pd = property("Ply Type");
      add_qualifier(pd, "source", "KEST");
      add_qualifier(pd, "Type",
                    property_name_table().at(OrthotropicMaterial::PlyTypes::enum_str(m_.ply_type())));
    }
    const bool isotropic = m_.is_isotropic();
    for (int k = 0; k < Kind::count; ++k) {
      const auto kind = static_cast<Kind::type>(k);
      if (!m_.is_property_set_active(kind) || !m_.at(kind).is_set()) continue;
      const PropertySet& set = m_.at(kind);
      const std::string kind_name = Kind::enum_str(kind);
      if (!set.is_constant()) {
        ORVO_LOG(warning) << "write_mat_ledger: Only constant material properties can be exported "
                             "to MatMl.\nProperty "
                          << kind_name << " of material " << m_.name()
                          << " is not constant and thus not exported.";
        continue;
      }
      // The references below point into gil, so it has to stay in scope for the rest of this pass.
      // Only the first row is read, which is enough for a constant set.
      const PropertySet::gil_data gil = set.get_gil();
      const std::vector<std::string>& const_name_vec = gil.value_names;
      const std::vector<double>& const_data_vec = gil.rows.front();
      ORVO_ASSERT(const_data_vec.size() == const_name_vec.size(),
                  "write_mat_ledger: GIL data and names not consistent in length.");
      if (isotropic && k >= 4 && k != 5) {
        ORVO_LOG(warning) << "write_mat_ledger: Property " << kind_name << " of material "
                          << m_.name()
                          << " is defined while the material is isotropic. This property will "
                             "not be exported to MatMl.";
        continue;
      }
      // An isotropic core is mixed: its elasticity uses the isotropic positions 0, 6 and 3, but
      // its limits at kinds 2 and 3 are written with all nine orthotropic values.
      const bool orthotropic =
          !isotropic || (m_.ply_type() == OrthotropicMaterial::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE &&
                         (k == 2 || k == 3));
      const auto& lists = property_value_indices().at(k);
      const std::vector<std::size_t>& indices = orthotropic ? lists.first : lists.second;
      if (k == Kind::WOVEN_CHARACTERIZATION) {
        woven(const_data_vec, const_name_vec);
        // The loop's own increment then moves on to the next kind. When no characterization is
        // written, the other woven sets are not skipped here and go through the default branch one
        // by one.
        k = Kind::WOVEN_STRESS_LIMITS_2;  // the woven sets are written with it
        continue;
      }

      ptree& pd = property(kind_name);
      switch (k) {
        case Kind::DENSITY:
          // Replaces the placeholder text and format that property has put there; density gets no
          // ParameterValue.
          pd.put("Data", number_text(checked(const_data_vec, 0)));
          pd.put("Data.<xmlattr>.format", "float");
          break;
        case Kind::ENGINEERING_CONSTANTS:
        case Kind::STRESS_LIMITS:
        case Kind::STRAIN_LIMITS:
          add_qualifier(pd, "Behavior", orthotropic ? "Orthotropic" : "Isotropic");
          values(pd, const_data_vec, const_name_vec, !orthotropic, indices);
          break;
        case Kind::PUCK_CONSTANTS:
          puck(pd, set, const_data_vec, const_name_vec, indices, nullptr);
          break;
        case Kind::THERMAL_EXPANSION_COEFFICIENTS:
          thermal_expansion(pd, const_data_vec, const_name_vec, !orthotropic, indices);
          break;
        default:
          values(pd, const_data_vec, const_name_vec, !orthotropic, indices);
      }
    }
  }

private:
  /// A new `PropertyData` of `name` with the `Data` "-" of format "string".
  ptree& property(const std::string& name) {
    ptree& pd = bulk_.add_child("PropertyData", ptree());
    pd.put("Data", "-");
    pd.put("Data.<xmlattr>.format", "string");
    // Property names come from the general table even for an isotropic material; only parameter
    // names switch tables.
    add_metadata_to_ptree(r_.metadata, "PropertyDetails", name, "pr", r_.property_counter,
                          r_.property_ids, false, r_.system);
    pd.put("<xmlattr>.property", r_.property_ids.at(property_name_table().at(name)));
    return pd;
  }

  void values(ptree& pd, const std::vector<double>& data, const std::vector<std::string>& names,
              bool isotropic, const std::vector<std::size_t>& indices) {
    write_parameter_value(pd, r_.metadata, data, names, isotropic, indices, r_.parameter_ids, "pa",
                          r_.parameter_counter, r_.system);
  }

  void woven_marks(ptree& pd, int data_set) {
    write_woven_puck_parameter(pd, r_.metadata, r_.parameter_ids, "pa", r_.parameter_counter,
                               data_set, r_.system);
  }

  /// Puck constants: the inclinations in `pd`, the rest in an "Additional
  /// Puck Constants" property, both marked with `data_set` when given.
  void puck(ptree& pd, const PropertySet& set, const std::vector<double>& data,
            const std::vector<std::string>& names, const std::vector<std::size_t>& indices,
            const int* data_set) {
    namespace pc = tamrel::names::puck_classification_names;
    // An ignored classification is left out rather than written as the dash the table holds for
    // it.
    const std::string classification = set.get_string_property(pc::PuckMaterialClassification);
    if (classification != pc::ignored)
      add_qualifier(pd, "Material Classification", property_name_table().at(classification));
    // Seven indices split into 0 to 3, the inclinations, and 4 to 6, the degradation parameters
    // and the weakening factor. With four or fewer, the second part is empty.
    const std::vector<std::size_t> first(indices.begin(),
                                         indices.begin() + std::min<std::size_t>(4, indices.size()));
    const std::vector<std::size_t> rest(indices.begin() + first.size(), indices.end());
    values(pd, data, names, false, first);
    ptree& additional = property("Additional Puck Constants");
    // Only the additional property is marked here; the caller has already marked pd.
    if (data_set) woven_marks(additional, *data_set);
    values(additional, data, names, false, rest);
  }

  void thermal_expansion(ptree& pd, const std::vector<double>& data,
                         const std::vector<std::string>& names, bool isotropic,
                         const std::vector<std::size_t>& indices) {
    // Needs at least one index, the last being the reference temperature: 0, 1, 2, 3 splits into
    // 0, 1, 2 and 3, the isotropic 0, 3 into 0 and 3.
    const std::vector<std::size_t> coefficients(indices.begin(), indices.end() - 1);
    const std::vector<std::size_t> reference(indices.end() - 1, indices.end());
    const char* behavior = isotropic ? "Isotropic" : "Orthotropic";
    add_qualifier(pd, "Definition", "Secant");
    add_qualifier(pd, "Behavior", behavior);
    values(pd, data, names, isotropic, coefficients);
    ptree& ref = property(checked(OrthotropicMaterial::thermal_expansion_coefficients_names__, 3));
    add_qualifier(ref, "Definition", "Secant");
    add_qualifier(ref, "Behavior", behavior);
    values(ref, data, names, isotropic, reference);
    // Appended with add_child, so the temperature value written just before stays in place.
    ptree& pv = ref.add_child("ParameterValue", ptree());
    pv.put("<xmlattr>.format", "string");
    add_metadata_to_ptree(r_.metadata, "ParameterDetails", "Material Property", "pa",
                          r_.parameter_counter, r_.parameter_ids, false, r_.system);
    pv.put("<xmlattr>.parameter", r_.parameter_ids.at(property_name_table().at("Material Property")));
    pv.put("Data", "Coefficient of Thermal Expansion");
  }

  // Writes elasticity, stress limits, Puck constants and fiber angle for each of the two woven
  // data sets, all marked with the set number. Once a characterization is exported, both stress
  // limit sets and both Puck sets must be set, or an assertion fails.
  void woven(const std::vector<double>& data, const std::vector<std::string>& names) {
    const auto& engineering = OrthotropicMaterial::engineering_constant_names__;
    for (int n = 1; n <= 2; ++n) {
      // Positions 0 and 1 hold the angles, so the five values of set 1 start at 2 and those of set
      // 2 at 7.
      const std::size_t b = 2 + 5 * static_cast<std::size_t>(n - 1);
      std::vector<double> nine;
      std::vector<std::string> nine_names;
      for (std::size_t i = b; i < b + 5; ++i) {
        nine.push_back(checked(data, i));
        nine_names.push_back(checked(names, i));
      }
      // The characterization has no Z modulus, XZ shear modulus, or XZ and YZ ratios. They are
      // filled in by treating Y and Z as alike: the first three copy the Y modulus, the XY shear
      // modulus and the XY ratio.
      nine.push_back(checked(data, b + 1));
      nine_names.push_back(checked(engineering, 2));
      nine.push_back(checked(data, b + 2));
      nine_names.push_back(checked(engineering, 5));
      nine.push_back(checked(data, b + 4));
      nine_names.push_back(checked(engineering, 7));
      // Follows from E = 2 G (1 + nu) in the YZ plane: a Y modulus of 8400 and a YZ shear modulus
      // of 3000 give 8400 / 6000 - 1 = 0.4. The shear modulus must not be zero.
      nine.push_back(checked(data, b + 1) / (2.0 * checked(data, b + 3)) - 1.0);
      nine_names.push_back(checked(engineering, 8));
      ptree& pd = property(Kind::enum_str(Kind::WOVEN_CHARACTERIZATION));
      woven_marks(pd, n);
      values(pd, nine, nine_names, false, property_value_indices().at(6).first);

      // The casts rely on the numbering of the kinds: the stress limits of set n are kind 8 + n,
      // its Puck constants kind 6 + n.
      const auto sl_kind = static_cast<Kind::type>(8 + n);
      const bool sl_set = m_.is_property_set_active(sl_kind) && m_.at(sl_kind).is_set();
      ORVO_ASSERT_TEXT(sl_set, "sl_gil_wrapper.is_set()",
                       "write_mat_ledger: GIL not set for Puck for Woven.");
      const PropertySet::gil_data sl = m_.at(sl_kind).get_gil();
      const std::vector<std::string>& sl_const_name_vec = sl.value_names;
      const std::vector<double>& sl_const_data_vec = sl.rows.front();
      ORVO_ASSERT(sl_const_data_vec.size() == sl_const_name_vec.size(),
                  "write_mat_ledger: GIL data and names not consistent in length.");
      ptree& sl_pd = property(Kind::enum_str(sl_kind));
      woven_marks(sl_pd, n);
      values(sl_pd, sl_const_data_vec, sl_const_name_vec, false,
             property_value_indices().at(sl_kind).first);

      const auto p_kind = static_cast<Kind::type>(6 + n);
      const bool p_set = m_.is_property_set_active(p_kind) && m_.at(p_kind).is_set();
      ORVO_ASSERT_TEXT(p_set, "p_gil_wrapper.is_set()",
                       "write_mat_ledger: GIL not set for Puck for Woven.");
      const PropertySet& p = m_.at(p_kind);
      const PropertySet::gil_data p_gil = p.get_gil();
      const std::vector<std::string>& p_const_name_vec = p_gil.value_names;
      const std::vector<double>& p_const_data_vec = p_gil.rows.front();
      ORVO_ASSERT(p_const_data_vec.size() == p_const_name_vec.size(),
                  "write_mat_ledger: GIL data and names not consistent in length.");
      ptree& p_pd = property(Kind::enum_str(p_kind));
      woven_marks(p_pd, n);
      puck(p_pd, p, p_const_data_vec, p_const_name_vec, property_value_indices().at(p_kind).first,
           &n);

      ptree& angle = property("Fiber Angle");
      woven_marks(angle, n);
      // Set 1 takes the angle at position 0, set 2 the one at position 1; both share one display
      // name and so one parameter id.
      values(angle, data, names, false, {static_cast<std::size_t>(n - 1)});
    }
  }

  ptree& bulk_;
  Registry& r_;
  const OrthotropicMaterial& m_;
};

}  // namespace

// The name is written even if no property follows; material_names reads it from this same path of
// Material, BulkDetails and Name.
void write_material(ptree& matml_doc, Registry& registry, const OrthotropicMaterial& material) {
  ptree& bulk = matml_doc.add_child("Material", ptree()).add_child("BulkDetails", ptree());
  bulk.put("Name", material.name());
  MaterialWriter(bulk, registry, material).write();
}

std::string render_document(const ptree& document) {
  std::ostringstream out;
  boost::property_tree::write_xml(
      out, document, boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  // write_xml puts the XML declaration on a line of its own at the top; cutting through the first
  // line break removes it.
  std::string text = out.str();
  const auto line_end = text.find('\n');
  if (line_end != std::string::npos) text.erase(0, line_end + 1);
  // Only the apostrophe is decoded: it is harmless in text and in the
  // double-quoted attributes, while a bare & or < would break the document.
  const std::string apos = "&apos;";
  // Text that spells out the escape literally is left alone, because its ampersand has itself been
  // escaped and the pattern does not match.
  for (auto at = text.find(apos); at != std::string::npos; at = text.find(apos, at + 1))
    text.replace(at, apos.size(), "'");
  return text;
}

void write_material_file(const boost::filesystem::path& path, const ptree& document) {
  const std::string text = render_document(document);
  try {
    orvo::io::save_replacing(path, [&](const boost::filesystem::path& temporary) {
      // The temporary was created exclusively for this save; it is filled,
      // never created here, so a vanished or replaced one fails the save.
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) throw std::system_error(errno, std::generic_category(), temporary.string());
      std::size_t written = 0;
      // A call may take only part of the text, so the loop goes on from the count reached so far.
      // An interrupted call has written nothing and is repeated.
      while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A result of zero counts as an I/O error, or the loop might never end. The error code is
        // saved first because close can change it.
        if (n <= 0) {
          const int error = n < 0 ? errno : EIO;
          ::close(fd);
          throw std::system_error(error, std::generic_category(), temporary.string());
        }
        written += static_cast<std::size_t>(n);
      }
      // Some file systems report a failed write only on close, so its result decides whether the
      // save counts as good.
      if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), temporary.string());
    });
  } catch (const std::system_error&) {
    // The common message replaces the system's own error text; exceptions of other types pass
    // through unchanged.
    ORVO_RUNTIME_ERROR("write_mat_ledger: cannot write " + path.string());
  }
}

}  // namespace detail
}  // namespace tamrel::io::mat_ledger
