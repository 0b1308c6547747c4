/*
 * Rebuilds a solid model's generated mesh and sets from HDF5 records. The path entry opens the
 * file, the opened-file entry turns exceptions into one error type, and the detail function does
 * the work: it finds the model by title, compares checksums, reads and checks the records, then
 * fills the graph. Two tables link these stages, one noting what a stored vertex descriptor stands
 * for, the other mapping it to a descriptor of the current graph. The fill adds vertices before
 * the edges and sets that name them, and commits both of its guards last.
 */
#pragma once
/// Restoring a solid model's generated mesh from the update-results file,
/// so that an unchanged solid model need not be extruded again.
///
/// The file comes from outside. Everything it holds is read, matched to the
/// model and checked before the first vertex is added; the fill then runs
/// under a rollback guard. So the graph is either restored completely or
/// left exactly as it was.

#include <H5Cpp.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_change_guard.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/checksum.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/io/h5/solid_model_cache_records.hpp"
#include "tamrel/src/io/kesth5/stored_type_ids.hpp"

namespace tamrel::io::h5 {

namespace detail {

// Starts both the log lines about an unusable file and the texts of the errors thrown.
inline constexpr const char* cache_prefix = "Unable to process solid model from H5 cache file: ";

/// Called once the plain edges are in the graph; tests make it throw to
/// see that a fill failing half-way leaves nothing behind.
inline std::function<void()>& after_edges_hook() {
  // A function-local static gives all callers the same hook. It starts empty, so it must be tested
  // before a call.
  static std::function<void()> hook;
  return hook;
}

// Writes no leading zeros: 255 gives "FF". A 32-bit value needs at most eight digits and the
// terminator, which fit into 16.
inline std::string upper_hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// `std::out_of_range` is a `std::exception`, so the opened-file entry catches it and rethrows it
// with the cache prefix.
[[noreturn]] inline void missing_key() { throw std::out_of_range("Unable to find key in unordered_map."); }

// `operator[]` would insert 0 for an unknown key, and 0 is a valid vertex descriptor, so an edge
// would quietly attach to the wrong vertex.
inline std::uint64_t lookup(const std::unordered_map<std::uint64_t, std::uint64_t>& map, std::uint64_t key) {
  const auto it = map.find(key);
  if (it == map.end()) missing_key();
  return it->second;
}

/// What a stored descriptor becomes: an existing vertex or one made on the fill.
enum class StoredKind { existing, node, element, polyhedron };

/// Stored descriptors that will have a current vertex, by what they name.
class StoredVertices {
public:
  // One instance takes the descriptors of all vertex datasets, so a node that repeats a material's
  // descriptor is refused as well. Without this the later record would replace the earlier one in
  // the map to current vertices, and edges would reach the wrong vertex.
  void add(const char* dataset, std::size_t i, std::uint64_t stored, StoredKind kind) {
    if (!kinds_.emplace(stored, kind).second) {
      ORVO_LOG(debug) << "Dataset " << dataset << " record " << i << ": vertex descriptor " << stored
                      << " repeated.";
      ORVO_RUNTIME_ERROR(std::string("Dataset ") + dataset + " record " + std::to_string(i) +
                         " repeats vertex descriptor " + std::to_string(stored) + ".");
    }
  }
  // Doubles as the test that a descriptor is known: the edge checks drop the result and rely on
  // the throw, while the check of `Faces` compares the kind.
  StoredKind kind(const char* dataset, std::size_t i, std::uint64_t stored) const {
    const auto it = kinds_.find(stored);
    if (it == kinds_.end()) {
      ORVO_LOG(debug) << "Dataset " << dataset << " record " << i << ": vertex descriptor " << stored
                      << " not found.";
      missing_key();
    }
    return it->second;
  }

private:
  std::unordered_map<std::uint64_t, StoredKind> kinds_;
};

/// Entities of one type of the current graph by id; the highest descriptor
/// wins a shared id.
template <typename T, typename G>
std::unordered_map<std::string, std::uint64_t> ids_of(const G& graph, tamrel::csm::entity_base::id_type type) {
  std::unordered_map<std::string, std::uint64_t> ids;
  // Descriptors are taken as the integers 0 to `num_vertices` - 1 in rising order, which is why
  // the last assignment for an id is the highest one.
  for (std::uint64_t v = 0; v < num_vertices(graph); ++v)
    if (graph[v].is(type)) ids[graph[v].template get_raw<T>()->id()] = v;
  return ids;
}

/// Maps every record whose id the model has; returns how many it has not.
inline std::size_t match_ids(const std::vector<EntityId>& records,
                             const std::unordered_map<std::string, std::uint64_t>& ids,
                             std::unordered_map<std::uint64_t, std::uint64_t>& current,
                             StoredVertices& stored, const char* dataset) {
  std::size_t unmatched = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto it = ids.find(records[i].id);
    // An unmatched record enters neither table. The caller decides what that means: plies and
    // materials make the load return false, while interface layers are let through and an edge
    // naming one fails the later checks.
    if (it == ids.end()) {
      ++unmatched;
      continue;
    }
    stored.add(dataset, i, records[i].vertex_descriptor, StoredKind::existing);
    current[records[i].vertex_descriptor] = it->second;
  }
  return unmatched;
}

// Swapping with an empty temporary gives the memory back, which `clear()` does not do. The fill
// calls this once a dataset is used up, so that records and the growing graph share memory for
// less time.
template <typename T>
void release(std::vector<T>& records) {
  std::vector<T>().swap(records);
}

/// The solid model's set maps as they were, put back when a fill fails.
class SetMapsBackup {
public:
  explicit SetMapsBackup(tamrel::csm::solid_model::SolidModelBase& sm)
      : sm_(sm),
        node_sets_(sm.node_sets()),
        element_sets_(sm.element_sets()),
        groups_(sm.node_set_groups()),
        skins_(sm.skin_sets()) {}
  ~SetMapsBackup() {
    if (committed_) return;
    // Clearing has to come first: adding to a set would otherwise join old members with those of
    // the failed fill, and `emplace` leaves a skin that is already there as it is.
    sm_.clear_generated_data();
    for (const auto& [name, set] : node_sets_) sm_.add_to_node_set(name, set.begin(), set.end());
    for (const auto& [name, set] : element_sets_) sm_.add_to_element_set(name, set.begin(), set.end());
    for (const auto& [name, names] : groups_) sm_.add_node_set_group(name, names);
    for (const auto& [name, skin] : skins_) sm_.skin_sets().emplace(name, skin);
  }
  // A copy would put the sets back a second time, even after the original was committed.
  SetMapsBackup(const SetMapsBackup&) = delete;
  SetMapsBackup& operator=(const SetMapsBackup&) = delete;
  void commit() { committed_ = true; }

private:
  // Held by reference, so the solid model has to outlive this object.
  tamrel::csm::solid_model::SolidModelBase& sm_;
  std::map<std::string, std::set<std::uint64_t>> node_sets_, element_sets_;
  std::map<std::string, std::vector<std::string>> groups_;
  std::map<std::string, tamrel::csm::solid_model::SkinComponent> skins_;
  // Stays false until the fill has ended, so leaving by an exception restores the maps.
  bool committed_ = false;
};

/// The part of the load that runs inside the exception handlers; false
/// when the file does not hold a usable copy of the solid model.
template <typename G>
bool load_solid_model_from(G& graph_, const std::uint64_t vd_sm_, const H5::H5File& file,
                           const std::string& sm_id) {
  using namespace tamrel::csm;
  using solid_model::SolidModel;
  namespace oh5 = orvo::io::h5;
  const std::string prefix = cache_prefix;
  // There are two ways to refuse a file. `fail` logs the reason and returns false, for a file
  // without a usable copy; `bad` further down throws, for records that do not fit together. Both
  // act before the first change to the graph.
  auto fail = [&](const std::string& text) {
    ORVO_LOG(info) << prefix << text;
    return false;
  };

  bool found = false;
  const H5::Group kest = oh5::get_group(file.openGroup("/"), "KEST", found, false);
  if (!found) return fail("H5 Group KEST not found.");
  const H5::Group models = oh5::get_group(kest, "SolidModels", found, false);
  if (!found) return fail("H5 Group SolidModels not found.");
  H5::Group model;
  bool matched = false;
  // Stops at the first title equal to the id and passes over groups without one. `model` holds the
  // group opened last, so it is the right one only when `matched` is true.
  for (hsize_t i = 0, n = models.getNumObjs(); i < n && !matched; ++i) {
    model = models.openGroup(oh5::get_object_name_by_index(models, i));
    bool has_title = false;
    const std::string title = oh5::get_std_str_attribute(model, "TITLE", has_title, false);
    matched = has_title && title == sm_id;
  }
  if (!matched) return fail("Solid model " + sm_id + " not found in file.");

  // Compared before any dataset is read: once the definition has changed the stored mesh is of no
  // use, and the cost of reading it is saved.
  const std::uint32_t current_checksum =
      solid_model::checksum::solid_model_definition(std::as_const(graph_), vd_sm_, false);
  const std::uint32_t stored_checksum = oh5::get_uint32_attribute(model, "CHECKSUM", found, false);
  if (!found) return fail("Failed to read checksum of solid model.");
  ORVO_LOG(debug) << "- Comparing checksums (current == stored): " << upper_hex(current_checksum)
                  << "==" << upper_hex(stored_checksum);
  if (current_checksum != stored_checksum)
    return fail("Checksums do not match, input data and/or properties of the solid model have changed.");

  const H5::Group vertices = oh5::get_group(model, "Vertices", found, false);
  if (!found) return fail("H5 Group Vertices not found.");
  const H5::Group edges = oh5::get_group(model, "Edges", found, false);
  if (!found) return fail("H5 Group Edges not found.");

  std::vector<NodeRecord> nodes;
  std::vector<ElementRecord> solids, shells;
  std::vector<PolyhedronRecord> polyhedra;
  std::vector<Face> faces;
  if (!read_records(vertices, "Nodes", nodes)) return fail("Failed to load nodes.");
  if (!read_records(vertices, "SolidElements", solids)) return fail("Failed to load solid elements.");
  if (!read_records(vertices, "Polyhedrons", polyhedra)) return fail("Failed to load polyhedrons.");
  if (!read_records(vertices, "Faces", faces)) return fail("Failed to load faces.");
  if (!read_records(vertices, "ShellElements", shells)) return fail("Failed to load shell elements.");

  // From stored descriptor to descriptor in this graph. Entities the model already has are entered
  // next; new nodes, elements and polyhedra follow during the fill, so looking one of those up
  // works only after its loop.
  std::unordered_map<std::uint64_t, std::uint64_t> current;
  StoredVertices stored;
  {
    // Shells are matched by label, the other existing entities by id. A stored shell whose label
    // the model lacks is skipped here without an error; an edge that names it fails the checks
    // below.
    std::unordered_map<std::uint32_t, std::uint64_t> shells_by_label;
    for (std::uint64_t v = 0; v < num_vertices(graph_); ++v)
      if (graph_[v].template is<LayeredShell>())
        shells_by_label[graph_[v].template get_raw<LayeredShell>()->label()] = v;
    for (std::size_t i = 0; i < shells.size(); ++i) {
      const auto it = shells_by_label.find(shells[i].label);
      if (it == shells_by_label.end()) continue;
      stored.add("ShellElements", i, shells[i].vertex_descriptor, StoredKind::existing);
      current[shells[i].vertex_descriptor] = it->second;
    }
  }

  std::vector<EntityId> layers, plies, materials, named_sets;
  // A solid model may have no interface layers, so an absent dataset is no failure.
  if (read_records(vertices, "InterfaceLayers", layers, false)) {
    match_ids(layers, ids_of<InterfaceLayer>(graph_, entity_base::INTERFACE_LAYER), current, stored,
              "InterfaceLayers");
    ORVO_LOG(info) << " - Interface layers to link: " << layers.size();
  } else {
    ORVO_LOG(debug) << " - Solid model without interface layers.";
  }
  if (!read_records(vertices, "AnalysisPlies", plies, false)) return fail("Failed to load analysis plies.");
  if (const auto n = match_ids(plies, ids_of<AnalysisPly>(graph_, entity_base::ANALYSIS_PLY), current,
                               stored, "AnalysisPlies"))
    return fail("Identified " + std::to_string(n) + " analysis plies in H5 file which do not exist in the current model.\n");
  if (!read_records(vertices, "Materials", materials)) return fail("Failed to load materials.");
  if (const auto n = match_ids(materials, ids_of<OrthotropicMaterial>(graph_, entity_base::ORTHOTROPIC_MATERIAL),
                               current, stored, "Materials"))
    return fail("Identified " + std::to_string(n) + " materials in H5 file which do not exist in the current model.\n");

  std::vector<EdgeRecord> plain_edges, set_edges;
  std::vector<TypedEdgeRecord> typed_edges;
  std::vector<PlyEdgeRecord> ply_edges;
  std::vector<InterfaceEdgeRecord> interface_edges;
  if (!read_records(edges, "Edges", plain_edges)) return fail("Failed to load edges.");
  if (!read_records(edges, "TypedEdges", typed_edges)) return fail("Failed to load typed edges.");
  if (!read_records(edges, "Element2AnalysisPlyEdges", ply_edges))
    return fail("Failed to load layered element to analysis ply edges.");
  // Unreadable interface edges are a failure only when the file lists interface layers.
  if (!read_records(edges, "InterfaceElement2AnalysisPlyEdges", interface_edges) && !layers.empty())
    return fail("Failed to load interface element to analysis ply edges.");
  if (!read_records(vertices, "NamedSets", named_sets)) return fail("Failed to load NamedSets.");
  if (!read_records(edges, "NamedSet2EntityEdges", set_edges)) return fail("Failed to load NamedSet2EntityEdges.");

  // Checks of everything the fill will use, so that a file whose checksum
  // fits but whose records do not is refused before the graph changes.
  auto bad = [&](const std::string& dataset, std::size_t i, const std::string& text) {
    ORVO_LOG(debug) << "Dataset " << dataset << " record " << i << ": " << text;
    ORVO_RUNTIME_ERROR("Dataset " + dataset + " record " + std::to_string(i) + " " + text);
  };
  // The existing entities were added above, so a new node that repeats one of their descriptors is
  // refused here.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    stored.add("Nodes", i, nodes[i].vertex_descriptor, StoredKind::node);
  for (std::size_t i = 0; i < solids.size(); ++i) {
    stored.add("SolidElements", i, solids[i].vertex_descriptor, StoredKind::element);
    // Checked now because the fill casts the id and hands it to `create_element`, by which time
    // vertices are already in the graph.
    if (!Element::is(static_cast<entity_base::id_type>(solids[i].type_id))) {
      ORVO_LOG(debug) << "Dataset SolidElements record " << i << ": vertex descriptor "
                      << solids[i].vertex_descriptor << " has type id " << solids[i].type_id << ".";
      ORVO_RUNTIME_ERROR("Failed to create new element in graph, unknown type specified: " +
                         std::to_string(solids[i].type_id));
    }
  }
  for (std::size_t i = 0; i < polyhedra.size(); ++i) {
    stored.add("Polyhedrons", i, polyhedra[i].vertex_descriptor, StoredKind::polyhedron);
    // The fill takes the vertices made from these records as `LayeredPolyhedron` by raw pointer,
    // so another type must not get through.
    if (polyhedra[i].type_id != entity_base::LAYERED_POLYHEDRON) {
      ORVO_LOG(debug) << "Dataset Polyhedrons record " << i << ": vertex descriptor "
                      << polyhedra[i].vertex_descriptor << " has type id " << polyhedra[i].type_id << ".";
      ORVO_RUNTIME_ERROR("Polyhedron record " + std::to_string(i) + " has entity type id " +
                         std::to_string(polyhedra[i].type_id) + ", expected 190.");
    }
  }
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The fill sets the faces on this vertex as on a `LayeredPolyhedron`, so a known descriptor of
    // another kind is as wrong as an unknown one.
    if (stored.kind("Faces", i, faces[i].vertex_descriptor) != StoredKind::polyhedron)
      bad("Faces", i, "names vertex descriptor " + std::to_string(faces[i].vertex_descriptor) +
                          ", which is no polyhedron.");
    if (faces[i].nodes.size() < 3)
      bad("Faces", i, "has " + std::to_string(faces[i].nodes.size()) + " nodes, expected 3 or more.");
  }
  for (std::size_t i = 0; i < plain_edges.size(); ++i) {
    // Each end must be an entity matched above or a vertex the fill will make; otherwise `kind`
    // throws.
    stored.kind("Edges", i, plain_edges[i].source);
    stored.kind("Edges", i, plain_edges[i].target);
  }
  for (std::size_t i = 0; i < typed_edges.size(); ++i) {
    stored.kind("TypedEdges", i, typed_edges[i].source);
    stored.kind("TypedEdges", i, typed_edges[i].target);
    if (typed_edges[i].type_id < 0 || !tamrel::io::kesth5::is_known_edge_type(typed_edges[i].type_id))
      bad("TypedEdges", i, "has edge type id " + std::to_string(typed_edges[i].type_id) + ", which is unknown.");
  }
  for (std::size_t i = 0; i < ply_edges.size(); ++i) {
    stored.kind("Element2AnalysisPlyEdges", i, ply_edges[i].source);
    stored.kind("Element2AnalysisPlyEdges", i, ply_edges[i].target);
  }
  for (std::size_t i = 0; i < interface_edges.size(); ++i) {
    stored.kind("InterfaceElement2AnalysisPlyEdges", i, interface_edges[i].source);
    stored.kind("InterfaceElement2AnalysisPlyEdges", i, interface_edges[i].target);
  }
  // Members by set, each with the index of its record for the messages.
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::size_t>>> members;
  for (std::size_t i = 0; i < set_edges.size(); ++i) members[set_edges[i].source].emplace_back(set_edges[i].target, i);
  release(set_edges);
  // Collected in a pass of its own, because a group (351) may stand before its node sets (301) in
  // the dataset.
  std::unordered_map<std::uint64_t, std::string> node_set_names;
  for (const auto& set : named_sets)
    if (set.type_id == 301) node_set_names[set.vertex_descriptor] = set.id;
  for (const auto& set : named_sets) {
    const auto it = members.find(set.vertex_descriptor);
    // A set without members is skipped here and in the fill, so it does not come back as an empty
    // set.
    if (it == members.end()) continue;
    for (const auto& [member, i] : it->second) {
      // Members of types 301 and 302 are graph vertices. Members of 351 are node sets, whose
      // descriptors never enter `stored`, so they are looked up among the names. Other types are
      // passed over here and in the fill.
      if (set.type_id == 301 || set.type_id == 302) {
        stored.kind("NamedSet2EntityEdges", i, member);
      } else if (set.type_id == 351 && node_set_names.count(member) == 0) {
        ORVO_LOG(debug) << "Dataset NamedSet2EntityEdges record " << i << ": vertex descriptor " << member
                        << " is no node set.";
        missing_key();
      }
    }
  }

  // Fill. Up to here the graph has not changed.
  orvo::graph::GraphChangeGuard<G> guard(graph_);
  auto sm = graph_[vd_sm_].template get<SolidModel>();
  SetMapsBackup sets_backup(*sm);

  // Vertices come first, since the edges and sets below need the descriptors entered in `current`
  // here.
  for (const auto& r : nodes) {
    auto node = boost::make_shared<tamrel::node<entity_base, 3>>(
        r.label, tamrel::node<entity_base, 3>::point_type(r.coords0, r.coords1, r.coords2));
    current[r.vertex_descriptor] = orvo::graph::add_vertex(graph_, node, false);
  }
  ORVO_LOG(debug) << "- Added " << nodes.size() << " nodes to graph.";
  release(nodes);

  for (const auto& r : solids) {
    const auto type = static_cast<entity_base::id_type>(r.type_id);
    const auto v = create_element(graph_, type, r.label);
    if (LayeredNumIntElement::is(type) || InterfaceElement::is(type)) boost::add_edge(vd_sm_, v, graph_);
    current[r.vertex_descriptor] = v;
  }
  ORVO_LOG(debug) << "- Added " << solids.size() << " solid/interface elements to graph.";
  release(solids);

  for (const auto& r : polyhedra) {
    const auto v = create_element(graph_, static_cast<entity_base::id_type>(r.type_id), r.label);
    if (graph_[v].type() == entity_base::LAYERED_POLYHEDRON) boost::add_edge(vd_sm_, v, graph_);
    auto* polyhedron = graph_[v].template get_raw<LayeredPolyhedron>();
    polyhedron->normal(orvo::linalg::Vector3(r.n0, r.n1, r.n2));
    polyhedron->x_dir(orvo::linalg::Vector3(r.x0, r.x1, r.x2));
    polyhedron->has_midside_nodes(r.has_midside_nodes != 0);
    current[r.vertex_descriptor] = v;
  }
  ORVO_LOG(debug) << "- Added " << polyhedra.size() << " layered polyhedrons elements to graph.";
  release(polyhedra);

  {
    // `polyhedron_faces` takes a whole list, so the faces are gathered per polyhedron first, in
    // file order.
    std::unordered_map<std::uint64_t, std::vector<PolyhedronFace>> faces_by_polyhedron;
    for (const auto& face : faces)
      faces_by_polyhedron[lookup(current, face.vertex_descriptor)].emplace_back(
          static_cast<FaceOrientationEnum::type>(face.orientation), face.nodes);
    for (const auto& [v, list] : faces_by_polyhedron)
      graph_[v].template get_raw<LayeredPolyhedron>()->polyhedron_faces(list);
  }

  for (const auto& r : plain_edges) boost::add_edge(lookup(current, r.source), lookup(current, r.target), graph_);
  ORVO_LOG(debug) << "- Added " << plain_edges.size() << " edges to graph.";
  release(plain_edges);
  // Calling an empty `std::function` throws `std::bad_function_call`, hence the test.
  if (after_edges_hook()) after_edges_hook()();

  for (const auto& r : typed_edges)
    orvo::graph::add_edge(graph_, lookup(current, r.source), lookup(current, r.target),
                          static_cast<typename boost::edge_bundle_type<G>::type::id_type>(r.type_id), true,
                          false);
  ORVO_LOG(debug) << "- Added " << typed_edges.size() << " typed edges to graph.";
  release(typed_edges);

  // The stored flag `element_normal` is a number; a value other than 0 becomes true.
  for (const auto& r : ply_edges)
    orvo::graph::add_edge(graph_, lookup(current, r.source), lookup(current, r.target),
                          new ElemWisePlyProperty(r.design_angle, r.rel_draping_angle_1, r.rel_draping_angle_2,
                                                  r.design_thickness, r.rel_draping_thickness,
                                                  r.element_normal != 0, r.obj_index),
                          false, false);
  ORVO_LOG(debug) << "- Added " << ply_edges.size() << " element2analysis_ply edges to graph.";

  for (const auto& r : interface_edges)
    orvo::graph::add_edge(graph_, lookup(current, r.source), lookup(current, r.target),
                          new ElemWiseInterfaceProperty(r.element_normal != 0, r.open_area != 0), false,
                          false);
  ORVO_LOG(debug) << "- Added " << interface_edges.size() << " interface_element2analysis_ply edges to graph.";

  std::size_t n_element_sets = 0, n_node_sets = 0, n_groups = 0;
  // As in the checks, 302 goes to the element sets, 301 to the node sets and 351 to the node set
  // groups. The first two receive current vertex descriptors, a group receives the names of its
  // member sets.
  for (const auto& set : named_sets) {
    const auto it = members.find(set.vertex_descriptor);
    if (it == members.end()) continue;
    if (set.type_id == 301 || set.type_id == 302) {
      std::vector<std::uint64_t> vds;
      vds.reserve(it->second.size());
      for (const auto& member : it->second) vds.push_back(lookup(current, member.first));
      if (set.type_id == 302) {
        sm->add_to_element_set(set.id, vds.begin(), vds.end());
        ++n_element_sets;
      } else {
        sm->add_to_node_set(set.id, vds.begin(), vds.end());
        ++n_node_sets;
      }
    } else if (set.type_id == 351) {
      std::vector<std::string> names;
      for (const auto& member : it->second) {
        const auto name = node_set_names.find(member.first);
        if (name == node_set_names.end()) missing_key();
        names.push_back(name->second);
      }
      sm->add_node_set_group(set.id, names);
      ++n_groups;
    }
  }
  if (n_element_sets != 0 || n_node_sets != 0 || n_groups != 0)
    ORVO_LOG(debug) << "- Added " << n_element_sets << " element sets, " << n_node_sets << " node sets and "
                    << n_groups << " node set groups to solid model.";
  // Both commits stand at the very end, so a throw anywhere in the fill undoes the sets and the
  // graph together.
  sets_backup.commit();
  guard.commit();
  return true;
}

}  // namespace detail

/// The restore below from a cache file already open (from memory, say):
/// the same results, errors and guarantees.
template <typename G>
bool load_solid_model_update_results_opened(G& graph_, const std::uint64_t vd_sm_, const H5::H5File& file) {
  // Stands outside the `try`, so a wrong vertex type raises the assertion error itself, without
  // the cache prefix.
  ORVO_ASSERT_TEXT(graph_[vd_sm_].template is<csm::solid_model::SolidModel>(),
                   "graph_[vd_sm_].template is<csm::solid_model::SolidModel>()",
                   "Wrong vertex type in load_solid_model_t function.");
  const std::string sm_id = graph_[vd_sm_].template get_raw<csm::solid_model::SolidModel>()->id();
  // By the time a handler runs, the guards inside the called function have been destroyed, so the
  // rollback is already done when the new error is thrown.
  try {
    return detail::load_solid_model_from(graph_, vd_sm_, file, sm_id);
  } catch (const H5::Exception& e) {
    // `H5::Exception` does not derive from `std::exception`, so it needs a handler of its own.
    throw orvo::runtime_error(detail::cache_prefix + e.getDetailMsg());
  } catch (const std::exception& e) {
    throw orvo::runtime_error(detail::cache_prefix + std::string(e.what()));
  }
}

/// Restores solid model `vd_sm_` from the graph's update-results file when
/// the file holds it with the checksum of its current definition: true,
/// with nodes, elements, polyhedra, their links and the solid model's sets
/// in the graph. False, with the reason logged, when the file cannot be
/// used; the graph is then unchanged. A file that holds the solid model but
/// cannot be read or does not fit the model throws `orvo::runtime_error`,
/// also with the graph unchanged.
template <typename G>
bool load_solid_model_update_results_t(G& graph_, const std::uint64_t vd_sm_) {
  const auto start = std::chrono::steady_clock::now();
  // Checked here too, because `get_raw` below needs the right type before the opened-file entry
  // makes its own check.
  ORVO_ASSERT_TEXT(graph_[vd_sm_].template is<csm::solid_model::SolidModel>(),
                   "graph_[vd_sm_].template is<csm::solid_model::SolidModel>()",
                   "Wrong vertex type in load_solid_model_t function.");
  const std::string sm_id = graph_[vd_sm_].template get_raw<csm::solid_model::SolidModel>()->id();
  const std::string path = csm::GraphPropertyFunc<G>(graph_).h5_cache_path();
  ORVO_LOG(info) << "Try to load solid model " << sm_id << " from H5 cache file at " << path;
  // A file that is not there is an ordinary case and gives false, where opening it would raise an
  // error.
  if (!std::filesystem::exists(std::filesystem::status(path))) {
    ORVO_LOG(info) << detail::cache_prefix << "File does not exist.";
    return false;
  }
  orvo::io::h5::prepare_library();
  // The lambda lets `file` be const while the open has a handler. This call lies outside the `try`
  // of the opened-file entry, so the prefix is added here.
  const H5::H5File file = [&] {
    try {
      return H5::H5File(path, H5F_ACC_RDONLY);
    } catch (const H5::Exception& e) {
      throw orvo::runtime_error(detail::cache_prefix + e.getDetailMsg());
    }
  }();
  if (!load_solid_model_update_results_opened(graph_, vd_sm_, file)) return false;
  const double seconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  ORVO_LOG(info) << "Finished loading solid model after " << seconds << " s.";
  return true;
}

}  // namespace tamrel::io::h5
