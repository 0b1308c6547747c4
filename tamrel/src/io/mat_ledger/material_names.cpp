#include <boost/property_tree/xml_parser.hpp>
#include <fstream>

#include "tamrel/src/io/mat_ledger/load_mat_ledger.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"

namespace tamrel::io::mat_ledger {

std::vector<std::string> material_names(const boost::filesystem::path& path) {
  std::ifstream file(path.string(), std::ios::binary);
  if (!file) throw boost::property_tree::xml_parser_error("cannot open file", path.string(), 0);
  // The loader's own reading of the document: the same depth guard and the
  // same required elements, so a document is listed exactly when it loads
  // as far as its names.
  detail::Document document;
  detail::read_document(file, path.string(), document);
  std::vector<std::string> names;
  for (const auto& [key, material] : *document.matml_doc)
    if (key == "Material") names.push_back(material.get_child("BulkDetails").get_child("Name").data());
  return names;
}

}  // namespace tamrel::io::mat_ledger
