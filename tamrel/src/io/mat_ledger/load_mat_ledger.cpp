/*
 * Loads a material ledger XML document and turns its property nodes into the property sets of
 * orthotropic materials. The public overloads pass a stream and a source name to load_materials_t.
 * read_document must run first: it parses the tree and fills the name, unit and transfer id maps
 * of the Document on which all later look-ups rest. apply_properties then wraps a PropertyData
 * node in a PropertyReader, which finds and converts numbers, and an Applier, which writes them to
 * a MaterialStage. commit_stage finally copies what was touched to the real material.
 */
#include "tamrel/src/io/mat_ledger/load_mat_ledger.hpp"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/tokenizer.hpp>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>

#include "kvo_gil/algorithm_type.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/regular_file.hpp"
#include "tamrel/src/csm/name_table.hpp"
#include "tamrel/src/io/mat_ledger/load_unit_table.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"

namespace tamrel::io::mat_ledger {

// Explicit instantiation, so the code for ModelGraph is generated in this translation unit; the
// two overloads below call it.
template unsigned load_materials_t<tamrel::csm::ModelGraph>(std::istream&, const std::string&,
                                                             tamrel::csm::ModelGraph&);

unsigned load_materials(const boost::filesystem::path& path, tamrel::csm::ModelGraph& graph) {
  // Checked before opening, because on some platforms a stream opens on a directory without
  // complaint and fails only when read.
  orvo::io::require_regular_file(path, "material document");
  std::ifstream file(path.string(), std::ios::binary);
  if (!file)
    throw boost::property_tree::xml_parser_error("cannot open file", path.string(), 0);
  return load_materials_t(file, path.string(), graph);
}

// The stream is read from its current position, and `source` serves as the document's name in
// error messages.
unsigned load_materials(std::istream& in, const std::string& source,
                        tamrel::csm::ModelGraph& graph) {
  return load_materials_t(in, source, graph);
}

namespace detail {

using tamrel::csm::OrthotropicMaterial;
using tamrel::csm::PropertySet;
using tamrel::csm::Quantity;
using tamrel::csm::Unit;
using tamrel::csm::UnitSystem;
using Kind = OrthotropicMaterial::PropertyType;

namespace {

// Qualifier text that stands in place of a number. It is compared before a qualifier is read as a
// value, because read_single_value would turn it into 0.
const std::string program_controlled = "Program Controlled";

// The lambda takes an unsigned char because std::isdigit is undefined for negative values, which a
// plain char holds for non-ASCII bytes on many platforms.
bool has_digit(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

/// Looks `key` up with the map's own `at`, so a missing key raises exactly
/// the map's error; first logs which material and property needed it.
template <typename Map>
const typename Map::mapped_type& require(const Map& map, const std::string& key,
                                         const Item& item) {
  if (map.find(key) == map.end())
    ORVO_LOG(error) << "load_mat_ledger: material " << item.material << ", property "
                    << item.property << " (" << item.id << "): missing \"" << key << "\".";
  // The result refers into the map, so the map must outlive it and the entry must not be erased
  // while it is used.
  return map.at(key);
}

/// Runs `read` on the number text `text`; a text that does not parse is
/// first logged with the material, property and parameter it belongs to,
/// then its error passes on unchanged.
template <typename Read>
auto read_logged(const Read& read, const std::string& text, const Item& item,
                 const std::string& parameter) {
  try {
    return read(text);
  } catch (const std::exception&) {
    ORVO_LOG(error) << "load_mat_ledger: material " << item.material << ", property "
                    << item.property << " (" << item.id << ")"
                    << (parameter.empty() ? "" : ", parameter " + parameter) << ": \"" << text
                    << "\" is not a number or a list of numbers.";
    // A bare `throw` keeps the original exception type, so callers can still tell a failed lexical
    // cast from a property tree conversion error.
    throw;
  }
}

// Records the display name and unit factors of one property or parameter description under `id`.
// The outcome is one of three: all units known (factors stored), no units (no entry), or at least
// one unknown (no entry, and the unknown names are kept for report_unknown_units).
void read_descriptions(const ptree& details, const std::string& id, Document& document) {
  document.names[id] = details.get_child("Name").data();
  // A repeated id replaces the earlier description completely; without this, unknown units of the
  // first one would still be reported for the second.
  document.unknown_units.erase(id);
  std::vector<Unit> factors;
  bool unknown = false;
  for (const auto& [units_key, units] : details) {
    if (units_key != "Units") continue;
    for (const auto& [unit_key, unit] : units) {
      if (unit_key != "Unit") continue;
      const std::string name = unit.get_child("Name").data();
      const auto known = load_unit_table().find(name);
      if (known == load_unit_table().end()) {
        ORVO_LOG(debug) << "  - The unit `" + name + "` is ignored because its unknown.";
        unknown = true;
        // The loop goes on after an unknown unit so that all unknown names of the description are
        // collected, not just the first.
        document.unknown_units[id].push_back(name);
        continue;
      }
      const long long power = unit.get<long long>("<xmlattr>.power", 1LL);
      // Powers are 16-bit inside a unit: a larger one would wrap around into
      // a different unit.
      const Unit& base = known->second;
      // Checks the resulting exponent of each base quantity, not just the power itself. A unit
      // whose length exponent is 2, raised to 20000, would need 40000, which is above the 16-bit
      // maximum of 32767 and is refused. The product is formed in long long so that it can be
      // compared before it is narrowed.
      for (int q = 0; q < tamrel::csm::n_base_quantities; ++q) {
        const long long p = static_cast<long long>(base.power(static_cast<tamrel::csm::base_quantity>(q))) *
                            power;
        if (p < std::numeric_limits<std::int16_t>::min() ||
            p > std::numeric_limits<std::int16_t>::max())
          ORVO_RUNTIME_ERROR("load_mat_ledger: the power " + std::to_string(power) + " of unit `" +
                             name + "` in the description " + id +
                             " is outside the range of a unit power.");
      }
      factors.push_back(base.pow(static_cast<int>(power)));
    }
  }
  // One unknown factor spoils the whole product, so the known ones are dropped too. unit_of then
  // finds no entry and returns a dimensionless 1, which leaves the numbers as written.
  if (unknown) {
    ORVO_LOG(debug) << "  - The units for the property " + id +
                           " are ignored because of unknown data. No conversion is done.";
    document.units.erase(id);
  } else if (!factors.empty()) {
    document.units[id] = std::move(factors);
  } else {
    document.units.erase(id);
  }
}

/// The deepest element nesting of `text`, found without recursion. Markup
/// that is not an element (comments, processing instructions, CDATA, the
/// document type with its internal subset) and quoted attribute values are
/// skipped, so a '<' or '>' inside them is not miscounted. Malformed text
/// ends the scan; the parser refuses it afterwards.
std::size_t element_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t at = 0;
  // Moves `at` behind the next `end` marker, or to the end of the text when there is none, which
  // makes the outer loop stop.
  const auto skip_past = [&](std::string_view end) {
    const auto found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.substr(0, 4) == "<!--") {
      skip_past("-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      skip_past("]]>");
    } else if (rest.substr(0, 2) == "<?") {
      skip_past("?>");
    } else if (rest.substr(0, 2) == "<!") {
      // A declaration; an internal subset in brackets may hold '>'.
      int brackets = 0;
      // Brackets are counted because an internal subset such as `<!DOCTYPE a [<!ELEMENT b ANY>]>`
      // contains a '>' that does not close the declaration. The scan ends at the first '>' outside
      // brackets.
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '[') ++brackets;
        else if (c == ']') --brackets;
        else if (c == '>' && brackets <= 0) break;
      }
      // If no '>' was found, `at` is now one past the size; find returns npos for such a position,
      // so the loop ends without reading there.
      ++at;
    } else if (rest.substr(0, 2) == "</") {
      // `depth` is unsigned, so a stray end tag at level zero would wrap it to a huge number
      // without this test.
      if (depth > 0) --depth;
      skip_past(">");
    } else {
      // Holds the quote character that opened the current attribute value, or 0 outside one. Only
      // the same character closes it, so `a="it's > b"` stays one value.
      char quote = 0;
      bool closed = false;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          // A tag ending in "/>" opens no level and has no end tag to take it back, so it is not
          // counted. `<a><b></b></a>` gives 2, while `<a><b/></a>` gives 1.
          closed = text[at - 1] != '/';
          break;
        }
      }
      ++at;
      if (closed) deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

}  // namespace

// Fills `document` in a fixed order: the whole text is read, its depth checked, the tree parsed,
// then the transfer ids and descriptions are collected. A missing MaterialLedger or
// Materials.MatML_Doc node raises the property tree's bad path error.
void read_document(std::istream& input, const std::string& source, Document& document) {
  std::ostringstream content;
  // The text is held in memory because it is gone through twice, first by element_depth and then
  // by the parser, and the input stream may not be seekable.
  content << input.rdbuf();
  if (input.bad())
    throw boost::property_tree::xml_parser_error("cannot read document", source, 0);
  const std::string text = std::move(content).str();
  // The parser and the tree it builds recurse once per level: a document
  // nested deeply enough would overflow the stack. Real documents stay
  // within a dozen levels.
  if (const std::size_t depth = element_depth(text); depth > max_element_depth)
    ORVO_RUNTIME_ERROR("load_mat_ledger: " + source + " nests elements " +
                       std::to_string(depth) + " levels deep; at most " +
                       std::to_string(max_element_depth) + " are read.");
  std::istringstream in(text);
  try {
    boost::property_tree::read_xml(in, document.tree);
  } catch (const boost::property_tree::xml_parser_error& error) {
    // A stream parse knows no file name, so the error is rebuilt with `source` while its message
    // and line are kept.
    throw boost::property_tree::xml_parser_error(error.message(), source, error.line());
  }
  const ptree& root = document.tree.get_child("MaterialLedger");
  // The transfer block may be absent, but once present it must hold Materials, and each Material
  // in it needs a Name and a DataTransferID, or get_child throws.
  if (const auto transfer = root.get_child_optional("KELVOQZTransferData")) {
    for (const auto& [key, material] : transfer->get_child("Materials")) {
      if (key != "Material") continue;
      const std::string id = material.get_child("DataTransferID").data();
      // Keyed by material name, so when two entries share a name the later id wins.
      document.transfer_ids[material.get_child("Name").data()] = id;
    }
  }
  ORVO_LOG(debug) << "- Extracted " << document.transfer_ids.size() << " QZ material ID's";
  const ptree& doc = root.get_child("Materials.MatML_Doc");
  for (const auto& [key, metadata] : doc) {
    if (key != "Metadata") continue;
    for (const auto& [details_key, details] : metadata) {
      if (details_key != "PropertyDetails" && details_key != "ParameterDetails") continue;
      read_descriptions(details, details.get<std::string>("<xmlattr>.id", ""), document);
    }
  }
  // Points into document.tree, so it is valid only while that tree is neither replaced nor
  // destroyed.
  document.matml_doc = &doc;
}

// Splits a comma-separated list into doubles: "1.0, 2.5,\n4" becomes {1.0, 2.5, 4.0}. Blank text
// gives an empty list, which callers must be ready for, while an empty entry as in "1,,2" makes
// lexical_cast throw.
std::vector<double> read_value_list(const std::string& text) {
  std::string compact;
  compact.reserve(text.size());
  // Whitespace goes first because lexical_cast accepts none around a number, and long lists may be
  // broken over lines.
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
  std::vector<double> values;
  if (compact.empty()) return values;
  const boost::escaped_list_separator<char> separator('\\', ',', '"');
  const boost::tokenizer<boost::escaped_list_separator<char>> tokens(compact, separator);
  for (const std::string& token : tokens) values.push_back(boost::lexical_cast<double>(token));
  return values;
}

// Text without a digit, such as an empty one, reads as 0 and raises nothing; "22" gives 22.0, and
// "22 C" fails because of the trailing letter.
double read_single_value(const std::string& text) {
  if (!has_digit(text)) return 0.0;
  // The property tree's own conversion: surrounding blanks pass, anything
  // else fails with its conversion error.
  return ptree(text).get_value<double>();
}

// Translates the document's algorithm name to the name the interpolation library uses. The match
// is exact, including case, and any other name is an error rather than a fallback to a default.
std::string mld_algorithm_to_gil_algorithm(const std::string& name) {
  using kvo_gil::AlgorithmTypeEnum;
  if (name == "Linear Multivariate")
    return AlgorithmTypeEnum::enum_str(AlgorithmTypeEnum::LINEAR_MULTIVARIATE);
  if (name == "Nearest Neighbor")
    return AlgorithmTypeEnum::enum_str(AlgorithmTypeEnum::NEAREST_NEIGHBOR);
  if (name == "Radial Basis") return AlgorithmTypeEnum::enum_str(AlgorithmTypeEnum::RADIAL_BASIS);
  ORVO_RUNTIME_ERROR("load_mat_ledger: unkown algorithm type while loading Material Ledger file.");
}

// Multiplies the stored factors of a description into one quantity, whose value is the scale to
// apply to the numbers and whose unit is what they are then expressed in. Without an entry the
// result is a dimensionless 1, so convert_value returns the number unchanged.
Quantity unit_of(const std::string& id, const unit_factor_map& units) {
  const auto found = units.find(id);
  if (found == units.end() || found->second.empty())
    return Quantity(1.0, tamrel::csm::dimensionless(tamrel::csm::make_unit_system("mpa")));
  // A product keeps the base units of its left operand and carries the factor
  // to the right operand's in its value; dropping that value would make
  // N mm^-2 worth 1 kg m^-1 s^-2.
  Quantity product(1.0, found->second.front());
  // The new factor is the left operand, so the running product takes over its base units; the
  // value of the step holds the factor for the earlier ones and is multiplied into the total.
  for (std::size_t i = 1; i < found->second.size(); ++i) {
    const Quantity step = found->second[i] * product.unit();
    product = Quantity(product.value() * step.value(), step.unit());
  }
  return product;
}

// Converts one number from the document's unit to the model's. With no model, or a model without a
// unit system, the number is returned untouched, including any scale held in `unit`.
double convert_value(double value, const Quantity& unit, const UnitSystem* model) {
  if (model == nullptr || model->type() == tamrel::csm::UNIT_SYSTEM_NONE) return value;
  // A dimensionless quantity has no unit system to convert to, but its scale still counts: a unit
  // value of 0.01 turns 5 into 0.05.
  if (unit.unit().is_dimensionless()) return value * unit.value();
  // The scale is applied before the conversion, since it belongs to the document's unit. The flag
  // tells convert_to that the unit is a temperature, where scales may differ by an offset and not
  // just a factor.
  return (unit.unit() * (value * unit.value()))
      .convert_to(*model, unit.unit().is_temperature())
      .value();
}

// Warns about unknown units that the properties and parameters of this material use.
// reported_units lives in the document, so a unit name is reported once per document, with the
// first material that needs it, and not again for later ones.
void report_unknown_units(const ptree& bulk_details, const std::string& material,
                          Document& document) {
  const auto report = [&](const std::string& id) {
    const auto unknown = document.unknown_units.find(id);
    if (unknown == document.unknown_units.end()) return;
    const auto name = document.names.find(id);
    // Falls back to the raw id when the description has no recorded name, so that the warning
    // still points at something.
    const std::string& display = name == document.names.end() ? id : name->second;
    for (const std::string& unit : unknown->second)
      if (document.reported_units.insert(unit).second)
        ORVO_LOG(warning) << "load_mat_ledger: unknown unit `" << unit << "` in " << display
                          << " (material " << material << "): its values are taken unconverted.";
  };
  for (const auto& [key, property_data] : bulk_details) {
    if (key != "PropertyData") continue;
    report(property_data.get<std::string>("<xmlattr>.property", ""));
    for (const auto& [child_key, child] : property_data)
      if (child_key == "ParameterValue") report(child.get<std::string>("<xmlattr>.parameter", ""));
  }
}

namespace {

// The same condition under which convert_value converts. The two must stay in step, or a field
// variable would carry a unit that does not match its numbers.
bool model_has_units(const UnitSystem* model) {
  return model != nullptr && model->type() != tamrel::csm::UNIT_SYSTEM_NONE;
}

/// One `ParameterValue` as read.
struct Parameter {
  std::string id;
  std::string format;
  const ptree* data = nullptr;  // the last `Data` child
  std::vector<std::pair<std::string, std::string>> qualifiers;
};

// Collects the ParameterValue children in document order, duplicates included. A missing parameter
// attribute throws, while a missing format reads as "unknown", which the callers pass over because
// they accept "float" only. The data pointers refer into `property_data`, which must outlive the
// result.
std::vector<Parameter> read_parameters(const ptree& property_data) {
  std::vector<Parameter> parameters;
  for (const auto& [key, node] : property_data) {
    if (key != "ParameterValue") continue;
    Parameter p;
    p.id = node.get_child("<xmlattr>.parameter").data();
    p.format = node.get<std::string>("<xmlattr>.format", "unknown");
    for (const auto& [child_key, child] : node) {
      if (child_key == "Data") p.data = &child;
      if (child_key == "Qualifier")
        p.qualifiers.emplace_back(child.get_child("<xmlattr>.name").data(), child.data());
    }
    parameters.push_back(std::move(p));
  }
  return parameters;
}

/// Whether qualifier `q` makes a "Temperature" parameter a table axis
/// without a "Field Variable" qualifier. A default, limit or resolution
/// that carries a value of its own describes a plain temperature (for
/// example the default 22 of a constant property) and does not; one left
/// "Program Controlled" marks the parameter as the platform's variable and
/// does, as does any other qualifier but "Variable Type".
bool counts_as_temperature_variable(const std::pair<std::string, std::string>& q) {
  if (q.first == "Variable Type") return false;
  // With a "Default Data" of "22" the result is false; with "Program Controlled" in its place it
  // is true.
  const bool limit_or_default = q.first == "Default Data" || q.first == "Lower Limit" ||
                                q.first == "Upper Limit" || q.first == "Resolution";
  return !(limit_or_default && q.second != program_controlled);
}

/// Everything one `PropertyData` offers, with the look-ups of its branches.
class PropertyReader {
public:
  // Indexes the node once so that the look-ups below need no further search. Node, document and
  // item are held by reference and must outlive the reader.
  PropertyReader(const ptree& node, const Document& document, const UnitSystem* model,
                 const Item& item)
      : node_(node), document_(document), model_(model), item_(item) {
    for (const auto& [key, child] : node) {
      if (key == "Qualifier") qualifiers_[child.get_child("<xmlattr>.name").data()] = child.data();
      // The first Data child counts here, unlike in a ParameterValue, where the last one does.
      if (key == "Data" && !data_) data_ = &child;
    }
    if (data_) data_format_ = data_->get_child("<xmlattr>.format").data();
    for (const Parameter& p : read_parameters(node)) {
      if (p.format != "float") continue;
      const auto name = document.names.find(p.id);
      if (name == document.names.end()) continue;
      const std::string text = p.data ? p.data->data() : std::string();
      // A parameter without Data gets a table entry with empty text but no constant entry. table()
      // therefore returns an empty list for it, while has_constant() is false and constant()
      // raises the missing-key error. The id is kept so that the parameter's own unit can be
      // found.
      tables_[name->second] = {text, p.id};
      if (p.data) constants_[name->second] = {text, p.id};
    }
  }

  const boost::unordered_map<std::string, std::string>& qualifiers() const { return qualifiers_; }
  const std::string& data_format() const { return data_format_; }
  bool has_qualifier(const std::string& name) const { return qualifiers_.count(name) != 0; }
  const std::string& qualifier(const std::string& name) const {
    return require(qualifiers_, name, item_);
  }
  std::string behavior() const {
    const auto found = qualifiers_.find("Behavior");
    return found == qualifiers_.end() ? "unknown" : found->second;
  }

  /// The `PropertyData`'s own value list, in the property's unit.
  std::vector<double> own_values() const {
    const std::string text = data_ ? data_->data() : std::string();
    return converted(read_logged(read_value_list, text, item_, ""),
                     unit_of(item_.id, document_.units));
  }
  // Reads the parameter called `name` as a list. Pass `convert` as false for numbers to be taken
  // as written, such as Poisson's ratios.
  std::vector<double> table(const std::string& name, bool convert) const {
    const auto& [text, id] = require(tables_, name, item_);
    std::vector<double> values = read_logged(read_value_list, text, item_, name);
    return convert ? converted(std::move(values), unit_of(id, document_.units)) : values;
  }
  bool has_constant(const std::string& name) const { return constants_.count(name) != 0; }
  // Reads the parameter as a single number, so text holding a list such as "1,2" fails here. Test
  // has_constant() first where the parameter is optional.
  double constant(const std::string& name, bool convert) const {
    const auto& [text, id] = require(constants_, name, item_);
    const double value = read_logged(read_single_value, text, item_, name);
    return convert ? convert_value(value, unit_of(id, document_.units), model_) : value;
  }

  std::vector<FieldVariable> field_variables() const {
    return get_variable_field_tuples(node_, document_, model_, item_);
  }

  /// (algorithm, cached, normalized) of the property's table.
  std::tuple<std::string, bool, bool> interpolation_options() const {
    // The options sit in a parameter of format "string" whose data is "Interpolation Options"; the
    // first such node decides and later ones are not looked at.
    for (const auto& [key, child] : node_) {
      if (key != "ParameterValue") continue;
      if (child.get<std::string>("<xmlattr>.format", "unknown") != "string") continue;
      const auto data = child.get_child_optional("Data");
      if (!data || data->data() != "Interpolation Options") continue;
      boost::unordered_map<std::string, std::string> options;
      for (const auto& [q_key, q] : child)
        if (q_key == "Qualifier") options[q.get_child("<xmlattr>.name").data()] = q.data();
      const auto algorithm = options.find("AlgorithmType");
      const auto normalized = options.find("Normalized");
      const auto cached = options.find("Cached");
      // An options node without an AlgorithmType gives an empty algorithm name, which differs from
      // having no options node at all: that case ends below with linear multivariate. The two
      // flags are true only for the exact text "True".
      return {algorithm == options.end() ? std::string()
                                         : mld_algorithm_to_gil_algorithm(algorithm->second),
              cached != options.end() && cached->second == "True",
              normalized != options.end() && normalized->second == "True"};
    }
    return {mld_algorithm_to_gil_algorithm("Linear Multivariate"), false, false};
  }

private:
  std::vector<double> converted(std::vector<double> values, const Quantity& unit) const {
    for (double& v : values) v = convert_value(v, unit, model_);
    return values;
  }

  const ptree& node_;
  const Document& document_;
  const UnitSystem* model_;
  const Item& item_;
  boost::unordered_map<std::string, std::string> qualifiers_;
  const ptree* data_ = nullptr;
  std::string data_format_ = "unknown";
  boost::unordered_map<std::string, std::pair<std::string, std::string>> tables_;
  boost::unordered_map<std::string, std::pair<std::string, std::string>> constants_;
};

}  // namespace

// Builds the table axes of a property: a float parameter becomes one if a qualifier marks it as a
// variable, the others are passed over. Their order follows the document, and their values,
// bounds, default and unit are kept in the same scale. Throws SkipProperty for an axis that has
// neither values nor both limits.
std::vector<FieldVariable> get_variable_field_tuples(const ptree& property_data,
                                                     const Document& document,
                                                     const UnitSystem* model, const Item& item) {
  std::vector<FieldVariable> variables;
  for (const Parameter& p : read_parameters(property_data)) {
    if (p.format != "float") continue;
    FieldVariable v;
    // Unlike the PropertyReader constructor, which passes over a parameter without a description,
    // this raises the map's error for one. The numbers are also parsed before it is known whether
    // the parameter is a variable, so unreadable text fails in either case.
    v.name = require(document.names, p.id, item);
    v.parameter_id = p.id;
    // These defaults stay in force when "Default Data" is absent or "Program Controlled".
    v.default_value = v.name == "Temperature" ? 22.0 : v.name == "Degradation Factor" ? 1.0 : 0.0;
    const std::string text = p.data ? p.data->data() : std::string();
    v.values = read_logged(read_value_list, text, item, v.name);

    bool is_variable = false;
    std::optional<double> lower, upper;
    boost::unordered_map<std::string, std::string> qualifiers;
    // Collapses repeated qualifier names to the last value. The map's order is unspecified, which
    // does no harm below because different names set different results.
    for (const auto& q : p.qualifiers) qualifiers[q.first] = q.second;
    for (const auto& q : qualifiers) {
      if (q.first == "Field Variable") is_variable = true;
      if (v.name == "Temperature" && counts_as_temperature_variable(q)) is_variable = true;
      // Skipped after the variable tests and before the numbers: such a qualifier may mark an axis
      // but holds no value to read.
      if (q.second == program_controlled) continue;
      if (q.first == "Default Data") v.default_value = read_single_value(q.second);
      if (q.first == "Lower Limit") lower = read_single_value(q.second);
      if (q.first == "Upper Limit") upper = read_single_value(q.second);
    }
    if (!is_variable) continue;
    // Must come before the bounds are formed: for an empty list minmax_element returns end
    // iterators, and these may be dereferenced only if a limit is missing, which is ruled out
    // here.
    if (v.values.empty() && (!lower || !upper))
      throw SkipProperty{"field variable " + v.name + " has no values and no bounds"};
    const auto [min, max] = std::minmax_element(v.values.begin(), v.values.end());
    // An explicit limit replaces the one found in the data. Values {20, 100} with a lower limit of
    // -50 and no upper limit give bounds of -50 and 100.
    v.bounds = {lower ? *lower : *min, upper ? *upper : *max};

    const Quantity unit = unit_of(p.id, document.units);
    const auto description = unit.unit().description();
    // Looks at the first entry of the unit's description only.
    const bool radian = !description.empty() && description.begin()->first == "radian";
    // Shear angles are turned into degrees whatever the model, even without a unit system; 0.5
    // becomes about 28.65. Values, bounds and default are scaled together so that they stay
    // comparable.
    if (radian && v.name == "Shear Angle") {
      constexpr double degree_per_radian = 57.29577951308232;
      for (double& value : v.values) value *= degree_per_radian;
      v.bounds.first *= degree_per_radian;
      v.bounds.second *= degree_per_radian;
      v.default_value *= degree_per_radian;
      v.unit = Unit();
    } else if (radian) {
      // Other radian variables keep their numbers and just get a default-constructed unit.
      v.unit = Unit();
    } else if (model_has_units(model)) {
      // The stored unit is the document's unit expressed in the model's system, so it describes
      // the numbers after the conversions that follow.
      v.unit = unit.unit().convert_to(*model).unit();
      for (double& value : v.values) value = convert_value(value, unit, model);
      v.bounds.first = convert_value(v.bounds.first, unit, model);
      v.bounds.second = convert_value(v.bounds.second, unit, model);
      v.default_value = convert_value(v.default_value, unit, model);
    } else {
      // Without a unit system nothing is converted; the variable keeps the
      // document's unit so that it still says what its numbers mean.
      v.unit = unit.unit();
    }
    variables.push_back(std::move(v));
  }
  return variables;
}

namespace {

// Writes one property into the stage. Its methods add to what earlier properties left there, since
// several properties share a set, and mark the sets they use as touched for commit_stage. All
// referenced objects must outlive it.
class Applier {
public:
  Applier(MaterialStage& stage, const PropertyReader& reader, const UnitSystem* model,
          boost::unordered_set<std::string>& field_variables, const Item& item)
      : stage_(stage), reader_(reader), model_(model), field_variables_(field_variables),
        item_(item) {}

  // Picks the handler by the property's display name. Some names are matched exactly and some by a
  // part, tested from top to bottom, so a name that contains two of the parts goes to the earlier
  // branch. A name that fits nothing, or an id without a description, is logged and ignored.
  void apply(const std::string& name, const std::string& id) {
    // Both qualifiers are needed; with just one of them the property is treated as an ordinary
    // one.
    const bool woven = reader_.has_qualifier("Data Set") &&
                       reader_.has_qualifier("Data Set Information");
    std::string data_set = "0";
    if (woven) {
      data_set = reader_.qualifier("Data Set");
      ORVO_LOG(debug) << "    - Found woven data sets for Puck.";
      ORVO_LOG(debug) << "      - Data Set: " << data_set;
    }
    // Any woven data set other than "1" is handled as the second one.
    const bool first_set = data_set == "1";
    const std::string set_line = "  - Set " + name + " (" + id + ")";
    auto contains = [&](const char* part) { return name.find(part) != std::string::npos; };

    if (name == "Density") {
      density();
    } else if (name == "Ply Type") {
      ply_type(name, id);
    } else if (contains("Elasticity")) {
      ORVO_LOG(debug) << set_line;
      elasticity(woven, first_set, data_set);
    } else if (contains("Coefficient of Thermal Expansion")) {
      ORVO_LOG(debug) << set_line;
      thermal_expansion();
    } else if (contains("Reference Temperature")) {
      ORVO_LOG(debug) << set_line;
      reference_temperature();
    } else if (contains("Strain Limits")) {
      ORVO_LOG(debug) << set_line;
      strain_limits();
    } else if (contains("Stress Limits")) {
      ORVO_LOG(debug) << set_line;
      stress_limits(woven, first_set, data_set);
    } else if (name == "Tensile Yield Strength") {
      ORVO_LOG(debug) << set_line;
      yield_strength();
    } else if (name == "Puck Constants") {
      ORVO_LOG(debug) << set_line;
      puck(woven, first_set, data_set);
    } else if (name == "Additional Puck Constants") {
      ORVO_LOG(debug) << set_line;
      additional_puck(woven, first_set, data_set);
    } else if (name == "Tsai-Wu Constants") {
      ORVO_LOG(debug) << set_line;
      tsai_wu();
    } else if (name == "LaRc03/04 Constants") {
      ORVO_LOG(debug) << set_line;
      larc();
    } else if (name == "Fiber Angle" && woven) {
      ORVO_LOG(debug) << "  - Set " << name << " for woven data set " << data_set << " ("
                      << id << ")";
      fiber_angle(first_set);
    } else {
      ORVO_LOG(debug) << "  - Ignoring " << name;
    }
  }

private:
  // Creates the set on first use and marks it as touched even if the caller goes on to write
  // nothing. Going through here is what makes commit_stage copy the set.
  PropertySet& set_of(Kind::type kind) {
    OrthotropicMaterial& m = stage_.material;
    if (!m.is_property_set_active(kind)) m.create_property_set(kind);
    stage_.touched[kind] = true;
    return m.at(kind);
  }

  /// The set's current row, or `size` zeros when it has none.
  std::vector<double> current_row(Kind::type kind, std::size_t size) {
    // Callers change a few entries of this row and write all of it back, which keeps the entries
    // that other properties supplied. A row of another length is refused because the callers use
    // fixed indexes.
    const PropertySet::gil_data data = set_of(kind).get_gil();
    if (data.rows.empty()) return std::vector<double>(size, 0.0);
    if (data.rows.front().size() != size) ORVO_RUNTIME_ERROR("load_mat_ledger: size mismatch.");
    return data.rows.front();
  }

  /// The first row of a set that is filled value by value; a set without
  /// one raises the row access's out-of-range error.
  std::vector<double> first_row(Kind::type kind) { return set_of(kind).get_gil().rows.at(0); }

  std::string behavior() const {
    const std::string b = reader_.behavior();
    ORVO_LOG(debug) << "    Behavior: " << b;
    return b;
  }

  // Guards the calls to front() that follow it in the callers. The exception is caught in
  // apply_properties, which drops this property and goes on with the next.
  void skip_if_empty(const std::vector<double>& values, const std::string& what) {
    if (values.empty()) throw SkipProperty{what + " has no values"};
  }

  // Stores a table whose `columns` hold one vector per property component, with one entry per
  // support point. For two temperatures, engineering constants are nine vectors of two numbers,
  // the first being E1 at both points. The variable lists are parallel: index i describes the same
  // variable in all of them.
  void write_table(Kind::type kind, const std::vector<std::vector<double>>& columns,
                   const std::vector<FieldVariable>& variables) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    std::vector<std::pair<double, double>> bounds;
    std::vector<double> defaults;
    std::map<std::string, Unit> units;
    for (const FieldVariable& v : variables) {
      names.push_back(v.name);
      values.push_back(v.values);
      bounds.push_back(v.bounds);
      defaults.push_back(v.default_value);
      units[v.name] = v.unit;
    }
    const auto [algorithm, cached, normalized] = reader_.interpolation_options();
    PropertySet& set = set_of(kind);
    set.set(names, values, bounds, defaults, columns, algorithm, cached, normalized, true);
    set.field_units(units);
    // The names are gathered across properties in a set owned by the caller, so a variable used by
    // several tables appears once.
    field_variables_.insert(names.begin(), names.end());
  }

  // Takes the numbers from the property's own Data when that is of format "float", otherwise from
  // its "Density" parameter. Just the first value is stored, as a constant.
  void density() {
    const bool own = reader_.data_format() == "float";
    if (own) ORVO_LOG(debug) << "  - Set " << item_.property << " (" << item_.id << ")";
    const std::vector<double> values = own ? reader_.own_values() : reader_.table("Density", true);
    skip_if_empty(values, "the density");
    if (values.size() > 1)
      ORVO_LOG(warning) << "KEST does not support variable data for density. The first value is "
                           "taken for the evaluations within KEST.";
    set_of(Kind::DENSITY).set_const({values.front()});
  }

  // Sets the ply type if the "Type" qualifier equals one of the listed texts exactly. For another
  // text the stage keeps its ply type and the touched flag stays as it was, so commit_stage does
  // not overwrite the target's.
  void ply_type(const std::string& name, const std::string& id) {
    const std::string& type = reader_.qualifier("Type");
    ORVO_LOG(debug) << "  - Set " << name << " (" << id << ")=" << type;
    using P = OrthotropicMaterial::PlyTypes;
    static const std::pair<const char*, P::type> types[] = {
        {"Regular", P::REGULAR},
        {"Woven", P::WOVEN},
        {"Orthotropic Homogeneous Core", P::ORTHOTROPIC_HOMOGENEOUS_CORE},
        {"Isotropic Homogeneous Core", P::ISOTROPIC_HOMOGENEOUS_CORE},
        {"Honeycomb Core", P::HONEYCOMB_CORE},
        {"Isotropic", P::ISOTROPIC}};
    for (const auto& [text, value] : types)
      if (type == text) {
        stage_.material.ply_type(value);
        stage_.ply_type_touched = true;
      }
  }

  // Fills the engineering constants for isotropic and orthotropic behaviour, or one half of the
  // woven characterization. Any other behaviour without woven qualifiers writes nothing.
  void elasticity(bool woven, bool first_set, const std::string& data_set) {
    const std::string b = behavior();
    if (b == "Isotropic") {
      const std::vector<double> E = reader_.table("Young's Modulus", true);
      const std::vector<double> nu = reader_.table("Poisson's Ratio", false);
      const auto variables = reader_.field_variables();
      ORVO_ASSERT_TEXT(E.size() == nu.size(), "E.size() == nu.size()",
                       "load_mat_ledger: Construct isotropic material, inconsistent input.");
      std::vector<double> G(E.size());
      // An isotropic document gives no shear modulus, so it is computed point by point; this is
      // why both lists must have the same length.
      for (std::size_t i = 0; i < E.size(); ++i) G[i] = OrthotropicMaterial::compute_G(E[i], nu[i]);
      // The column order is E1, E2, E3, G12, G23, G31, nu12, nu13, nu23, the same as in the
      // orthotropic call below. Mind that the shear moduli and the ratios run through the planes
      // in different orders.
      write_table(Kind::ENGINEERING_CONSTANTS, {E, E, E, G, G, G, nu, nu, nu}, variables);
      return;
    }
    if (b != "Orthotropic" && !woven) return;
    const std::vector<double> E1 = reader_.table("Young's Modulus X direction", true);
    const std::vector<double> E2 = reader_.table("Young's Modulus Y direction", true);
    const std::vector<double> G12 = reader_.table("Shear Modulus XY", true);
    const std::vector<double> G23 = reader_.table("Shear Modulus YZ", true);
    const std::vector<double> nu12 = reader_.table("Poisson's Ratio XY", false);
    if (woven) {
      ORVO_LOG(debug) << "    - Woven data set " << data_set;
      ORVO_ASSERT_TEXT(E1.size() == 1 && G12.size() == 1 && nu12.size() == 1 && E2.size() == 1 &&
                           G23.size() == 1,
                       "E1.size() == 1 && G12.size() == 1 && nu12.size() == 1 && E2.size() == 1 && "
                       "G23.size() == 1",
                       "load_mat_ledger: Woven data sets are only possible with constant data.");
      std::vector<double> row = current_row(Kind::WOVEN_CHARACTERIZATION, 12);
      // The row of 12 holds the two fiber angles at 0 and 1, the first data set at 2 to 6 and the
      // second at 7 to 11. Because the row starts from the current one, the two sets and the
      // angles can arrive in any order.
      const std::size_t b0 = first_set ? 2 : 7;
      row[b0] = E1[0];
      row[b0 + 1] = E2[0];
      row[b0 + 2] = G12[0];
      row[b0 + 3] = G23[0];
      row[b0 + 4] = nu12[0];
      set_of(Kind::WOVEN_CHARACTERIZATION).set_const(row);
      return;
    }
    const std::vector<double> E3 = reader_.table("Young's Modulus Z direction", true);
    const std::vector<double> G31 = reader_.table("Shear Modulus XZ", true);
    const std::vector<double> nu23 = reader_.table("Poisson's Ratio YZ", false);
    const std::vector<double> nu13 = reader_.table("Poisson's Ratio XZ", false);
    const auto variables = reader_.field_variables();
    // Index i means the same support point in all nine columns, so their lengths have to agree.
    const std::size_t n = E1.size();
    ORVO_ASSERT_TEXT(E2.size() == n && E3.size() == n && G12.size() == n && G23.size() == n &&
                         G31.size() == n && nu12.size() == n && nu13.size() == n &&
                         nu23.size() == n,
                     "E2.size() == n && E3.size() == n && G12.size() == n && G23.size() == n && "
                     "G31.size() == n && nu12.size() == n && nu13.size() == n && nu23.size() == n",
                     "load_mat_ledger: Construct orthotropic material, inconsistent input.");
    write_table(Kind::ENGINEERING_CONSTANTS, {E1, E2, E3, G12, G23, G31, nu12, nu13, nu23},
                variables);
  }

  // Writes the expansion coefficients to entries 0 to 2 of a row of four, taking the first value
  // of each list. Entry 3 belongs to reference_temperature, and since both methods start from
  // current_row, neither erases the other's part.
  void thermal_expansion() {
    const std::string b = behavior();
    if (b == "Orthotropic") {
      const auto ax = reader_.table("Coefficient of Thermal Expansion X direction", true);
      const auto ay = reader_.table("Coefficient of Thermal Expansion Y direction", true);
      const auto az = reader_.table("Coefficient of Thermal Expansion Z direction", true);
      skip_if_empty(ax, "Coefficient of Thermal Expansion X direction");
      skip_if_empty(ay, "Coefficient of Thermal Expansion Y direction");
      skip_if_empty(az, "Coefficient of Thermal Expansion Z direction");
      std::vector<double> row = current_row(Kind::THERMAL_EXPANSION_COEFFICIENTS, 4);
      row[0] = ax.front();
      row[1] = ay.front();
      row[2] = az.front();
      set_of(Kind::THERMAL_EXPANSION_COEFFICIENTS).set_const(row);
    } else if (b == "Isotropic") {
      const auto a = reader_.table("Coefficient of Thermal Expansion", true);
      skip_if_empty(a, "Coefficient of Thermal Expansion");
      std::vector<double> row = current_row(Kind::THERMAL_EXPANSION_COEFFICIENTS, 4);
      row[0] = row[1] = row[2] = a.front();
      set_of(Kind::THERMAL_EXPANSION_COEFFICIENTS).set_const(row);
    } else {
      // For another behaviour the set is activated and marked without writing numbers, so
      // commit_stage still copies it.
      set_of(Kind::THERMAL_EXPANSION_COEFFICIENTS);
    }
  }

  // Changes entry 3 of the expansion row alone. The zero-thermal-strain parameter has priority
  // over the plain one when both are present; with neither, a warning is logged and 0 is stored.
  void reference_temperature() {
    std::vector<double> row = current_row(Kind::THERMAL_EXPANSION_COEFFICIENTS, 4);
    if (reader_.has_constant("Zero-Thermal-Strain Reference Temperature")) {
      row[3] = reader_.constant("Zero-Thermal-Strain Reference Temperature", true);
    } else if (reader_.has_constant("Reference Temperature")) {
      row[3] = reader_.constant("Reference Temperature", true);
    } else {
      ORVO_LOG(warning) << "  - Reference temperature key not found and set to 0.";
      row[3] = 0.0;
    }
    set_of(Kind::THERMAL_EXPANSION_COEFFICIENTS).set_const(row);
  }

  // Parameter names in the order of the first nine columns of the strain and stress limit sets.
  // Reordering them would put the values in the wrong columns, because stress_limits addresses
  // them by index. A tenth column follows them.
  static const std::vector<std::string>& limit_names() {
    static const std::vector<std::string> names = {
        "Tensile X direction", "Compressive X direction", "Tensile Y direction",
        "Compressive Y direction", "Tensile Z direction", "Compressive Z direction",
        "Shear XY", "Shear XZ", "Shear YZ"};
    return names;
  }

  // Builds ten columns: nine directional limits and the von Mises limit. Orthotropic data fills
  // the first nine and sets the last to zero, isotropic data does the reverse. The numbers are
  // taken without unit conversion.
  void strain_limits() {
    const std::string b = behavior();
    if (b == "Orthotropic") {
      std::vector<std::vector<double>> columns;
      for (const std::string& n : limit_names()) columns.push_back(reader_.table(n, false));
      columns.emplace_back(columns.front().size(), 0.0);
      write_table(Kind::STRAIN_LIMITS, columns, reader_.field_variables());
    } else if (b == "Isotropic") {
      // The trailing blank belongs to the parameter name; the look-up is exact and would not find
      // it without.
      const std::vector<double> von_mises = reader_.table("Von Mises ", false);
      std::vector<std::vector<double>> columns(9, std::vector<double>(von_mises.size(), 0.0));
      columns.push_back(von_mises);
      write_table(Kind::STRAIN_LIMITS, columns, reader_.field_variables());
    }
  }

  // Reads nine directional limits, converted to the model's units. Woven data becomes a constant
  // row in the set for its data set number, other orthotropic data a table that may depend on
  // field variables.
  void stress_limits(bool woven, bool first_set, const std::string& data_set) {
    const std::string b = behavior();
    if (b != "Orthotropic" && !woven) return;
    std::vector<std::vector<double>> columns;
    for (const std::string& n : limit_names()) columns.push_back(reader_.table(n, true));
    if (woven) {
      ORVO_LOG(debug) << "    - Woven data set " << data_set;
      // These references stay valid because nothing is added to `columns` in the woven branch.
      const auto& Xt = columns[0];
      const auto& Xc = columns[1];
      const auto& Yt = columns[2];
      const auto& Yc = columns[3];
      const auto& Zt = columns[4];
      const auto& Zc = columns[5];
      const auto& Sxy = columns[6];
      const auto& Sxz = columns[7];
      const auto& Syz = columns[8];
      ORVO_ASSERT_TEXT(
          Xt.size() == 1 && Yt.size() == 1 && Zt.size() == 1 && Xc.size() == 1 &&
              Yc.size() == 1 && Zc.size() == 1 && Sxy.size() == 1 && Sxz.size() == 1 &&
              Syz.size() == 1,
          "Xt.size() == 1 && Yt.size() == 1 && Zt.size() == 1 && Xc.size() == 1 && Yc.size() == 1 "
          "&& Zc.size() == 1 && Sxy.size() == 1 && Sxz.size() == 1 && Syz.size() == 1 && "
          "Syz.size() == 1",
          "load_mat_ledger: Woven data sets are only possible with constant data.");
      std::vector<double> row;
      for (const auto& c : columns) row.push_back(c[0]);
      // The tenth entry is the von Mises limit, which directional data does not supply.
      row.push_back(0.0);
      set_of(first_set ? Kind::WOVEN_STRESS_LIMITS_1 : Kind::WOVEN_STRESS_LIMITS_2).set_const(row);
      return;
    }
    ORVO_LOG(debug) << "   - Set default stress limits";
    const auto variables = reader_.field_variables();
    columns.emplace_back(columns.front().size(), 0.0);
    write_table(Kind::STRESS_LIMITS, columns, variables);
  }

  // Stores an isotropic yield strength as the tenth, von Mises, column with nine zero columns
  // before it. It goes to the same STRESS_LIMITS set that stress_limits uses.
  void yield_strength() {
    const std::vector<double> values = reader_.data_format() == "float"
                                           ? reader_.own_values()
                                           : reader_.table("Tensile Yield Strength", true);
    const auto variables = reader_.field_variables();
    std::vector<std::vector<double>> columns(9, std::vector<double>(values.size(), 0.0));
    columns.push_back(values);
    write_table(Kind::STRESS_LIMITS, columns, variables);
  }

  // Woven data keeps its Puck constants in a separate set per data set; `data_set` serves the log
  // alone.
  Kind::type puck_kind(bool woven, bool first_set, const std::string& data_set) {
    if (!woven) return Kind::PUCK_CONSTANTS;
    ORVO_LOG(debug) << "    - Woven data set " << data_set;
    return first_set ? Kind::WOVEN_PUCK_CONSTANTS_1 : Kind::WOVEN_PUCK_CONSTANTS_2;
  }

  // Sets the material classification and the constants of one Puck set. In the row, entries 0 to 3
  // are the inclinations, which are required, and 4 to 6 the degradation parameters s and M and
  // the weakening factor, which keep their present values when the document leaves them out.
  void puck(bool woven, bool first_set, const std::string& data_set) {
    const Kind::type kind = puck_kind(woven, first_set, data_set);
    std::vector<double> row = first_row(kind);
    namespace pc = tamrel::names::puck_classification_names;
    // The writer leaves the qualifier out for an unclassified ("ignored") set;
    // reading that back as unclassified keeps its own documents loadable.
    const std::string type = reader_.has_qualifier("Material Classification")
                                 ? reader_.qualifier("Material Classification")
                                 : std::string();
    // An unsupported classification only causes a warning: the classification stays as it was and
    // the constants below are still written.
    if (type.empty())
      set_of(kind).set_string_property(pc::PuckMaterialClassification, pc::ignored);
    else if (type == "Carbon")
      set_of(kind).set_string_property(pc::PuckMaterialClassification, pc::carbon);
    else if (type == "Glass")
      set_of(kind).set_string_property(pc::PuckMaterialClassification, pc::glass);
    else if (type == "Material Specific")
      set_of(kind).set_string_property(pc::PuckMaterialClassification, pc::material_specific);
    else
      ORVO_LOG(warning) << stage_.material.id() << ": Puck constant type " << type
                        << " is not supported";
    const char* const required[] = {"Tensile Inclination XZ", "Compressive Inclination XZ",
                                    "Tensile Inclination YZ", "Compressive Inclination YZ"};
    for (std::size_t i = 0; i < 4; ++i) row.at(i) = reader_.constant(required[i], false);
    const char* const optional[] = {"Degradation Parameter s", "Degradation Parameter M",
                                    "Interface Weakening Factor"};
    for (std::size_t i = 0; i < 3; ++i)
      if (reader_.has_constant(optional[i])) row.at(4 + i) = reader_.constant(optional[i], false);
    set_of(kind).set_const(row);
  }

  // Fills entries 4 to 6 of the same row that puck() writes and leaves the inclinations alone.
  // Here all three parameters are required, so a missing one raises the look-up error.
  void additional_puck(bool woven, bool first_set, const std::string& data_set) {
    const Kind::type kind = puck_kind(woven, first_set, data_set);
    std::vector<double> row = first_row(kind);
    row.at(6) = reader_.constant("Interface Weakening Factor", false);
    row.at(4) = reader_.constant("Degradation Parameter s", false);
    row.at(5) = reader_.constant("Degradation Parameter M", false);
    set_of(kind).set_const(row);
  }

  // Overwrites the three coupling coefficients in the order XY, XZ, YZ. All three are required,
  // and they are taken as written.
  void tsai_wu() {
    std::vector<double> row = first_row(Kind::TSAI_WU_CONSTANTS);
    row.at(0) = reader_.constant("Coupling Coefficient XY", false);
    row.at(1) = reader_.constant("Coupling Coefficient XZ", false);
    row.at(2) = reader_.constant("Coupling Coefficient YZ", false);
    set_of(Kind::TSAI_WU_CONSTANTS).set_const(row);
  }

  // Starts from zeros and not from the current row, so entries the document does not give end up
  // as 0 even if the set held values before.
  void larc() {
    std::vector<double> row(OrthotropicMaterial::larc_names__.size(), 0.0);
    row[1] = reader_.constant("Fracture Toughness Ratio", false);
    row[2] = reader_.constant("Longitudinal Friction Coefficient", true);
    row[3] = reader_.constant("Transverse Friction Coefficient", true);
    row[0] = reader_.constant("Fracture Angle Under Compression", false);
    // The toughness values are optional: a document without them leaves them
    // 0, which the LaRC criteria refuse with the material's name.
    const char* const toughness[] = {"Fracture Toughness Mode I", "Fracture Toughness Mode II"};
    for (std::size_t i = 0; i < 2; ++i)
      if (reader_.has_constant(toughness[i])) row.at(5 + i) = reader_.constant(toughness[i], true);
    // Without a model, or while its length unit has no real name, there is nothing to convert to
    // and entry 4 stays 0. Otherwise it is 0.7 mm in the model's length unit, which is 0.0007 for
    // a model in metres.
    if (model_ != nullptr && model_->length_name() != "[Length]") {
      const Unit mm = tamrel::csm::length(tamrel::csm::make_unit_system("MPA"));
      row[4] = 0.7 * mm.conversion_factor(tamrel::csm::length(*model_));
    }
    set_of(Kind::LARC_CONSTANTS).set_const(row);
  }

  // Stores the angle of the first data set in entry 0 and that of the other in entry 1, as written
  // in the document. The rest of the row, filled by elasticity(), is kept.
  void fiber_angle(bool first_set) {
    std::vector<double> row = current_row(Kind::WOVEN_CHARACTERIZATION, 12);
    row[first_set ? 0 : 1] = reader_.constant("Fiber Angle", false);
    set_of(Kind::WOVEN_CHARACTERIZATION).set_const(row);
  }

  MaterialStage& stage_;
  const PropertyReader& reader_;
  const UnitSystem* model_;
  boost::unordered_set<std::string>& field_variables_;
  const Item& item_;
};

}  // namespace

// Applies the PropertyData nodes in document order, so a later property builds on the stage left
// by earlier ones. A SkipProperty drops the one property with a warning; any other exception
// leaves the function, with the earlier properties already in the stage.
void apply_properties(const ptree& bulk_details, MaterialStage& stage, const Document& document,
                      const UnitSystem* model,
                      boost::unordered_set<std::string>& field_variables) {
  for (const auto& [key, node] : bulk_details) {
    if (key != "PropertyData") continue;
    const std::string id = node.get_child("<xmlattr>.property").data();
    const auto found = document.names.find(id);
    const std::string name = found == document.names.end() ? std::string() : found->second;
    const Item item{stage.material.name(), name, id};
    // A skipped property must leave the stage as it was: it is applied to a
    // copy that replaces the stage only when it succeeds.
    MaterialStage attempt = stage;
    // The variable names are copied for the same reason: a property that is skipped must not leave
    // its names behind.
    boost::unordered_set<std::string> attempt_variables = field_variables;
    try {
      const PropertyReader reader(node, document, model, item);
      Applier(attempt, reader, model, attempt_variables, item).apply(name, id);
    } catch (const SkipProperty& skip) {
      ORVO_LOG(warning) << "load_mat_ledger: property " << name << " (" << id << ") of material "
                        << stage.material.name() << " is skipped: " << skip.reason << ".";
      continue;
    }
    // Reached only if nothing was thrown, so the stage and the names take over the results
    // together.
    stage = std::move(attempt);
    field_variables.swap(attempt_variables);
  }
}

// Copies the staged results to the real material. Sets that were not touched are left alone on the
// target, so a document that covers some properties does not disturb the others.
void commit_stage(const MaterialStage& stage, OrthotropicMaterial& target) {
  for (int k = 0; k < Kind::count; ++k) {
    const auto kind = static_cast<Kind::type>(k);
    // Both conditions are needed: a set may be active in the stage without the document having
    // changed it, and at() is called only for an active one.
    if (!stage.touched[k] || !stage.material.is_property_set_active(kind)) continue;
    target.create_property_set(kind) = stage.material.at(kind);
  }
  if (stage.ply_type_touched) target.ply_type(stage.material.ply_type());
  // A material with a transfer id is locked and keeps that id as its external id; without one,
  // both stay as they are on the target.
  if (!stage.transfer_id.empty()) {
    target.locked(true);
    target.ext_id(stage.transfer_id);
  }
}

}  // namespace detail
}  // namespace tamrel::io::mat_ledger
