#include "tamrel/draping/drape.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <Eigen/Geometry>

#include "orvo/log/logger.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/io/draping_input.hpp"

namespace tamrel::draping {

namespace {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

struct Failure {
  std::string reason;
};

struct DrapedElement {
  unsigned int label;
  std::vector<unsigned int> corners;  // corner node labels
  Vector3 centre = Vector3::Zero();
  Vector3 normal = Vector3::Zero();  // unit, as the element class gives it
  bool reached = false;
  Vector3 oriented_normal = Vector3::Zero(), fibre = Vector3::Zero();
  Matrix3 unfold = Matrix3::Identity();  // maps element directions back into the seed plane
  Vector3 anchor = Vector3::Zero();      // a point of the element ...
  Vector3 image = Vector3::Zero();       // ... and where the flat wrap puts it
};

std::unique_ptr<csm::LayeredShell> shell_of(unsigned int label, std::size_t n_nodes) {
  switch (n_nodes) {
    case 3: return std::make_unique<csm::LayeredShell3N>(label);
    case 4: return std::make_unique<csm::LayeredShell4N>(label);
    case 6: return std::make_unique<csm::LayeredShell6N>(label);
    case 8: return std::make_unique<csm::LayeredShell8N>(label);
    default:
      throw Failure{"element " + std::to_string(label) + " has " + std::to_string(n_nodes) +
                    " nodes; 3, 4, 6 or 8 are draped"};
  }
}

std::vector<DrapedElement> build_elements(const io::DrapingInputData& input) {
  std::vector<DrapedElement> elements;
  for (const auto& [label, node_labels] : input.elements) {
    const auto shell = shell_of(label, node_labels.size());
    csm::NodePointers nodes;
    for (const unsigned int node : node_labels)
      nodes.push_back(boost::make_shared<csm::Node>(node, input.nodes.at(node)));
    DrapedElement e;
    e.label = label;
    const std::size_t n_corners = node_labels.size() == 3 || node_labels.size() == 6 ? 3 : 4;
    e.corners.assign(node_labels.begin(), node_labels.begin() + n_corners);
    e.centre = shell->center(nodes);
    const Vector3 normal = shell->normal(nodes);
    if (!normal.allFinite() || normal.norm() < 1e-300 || !e.centre.allFinite())
      throw Failure{"element " + std::to_string(label) + " is degenerate"};
    e.normal = normal.normalized();
    elements.push_back(std::move(e));
  }
  return elements;
}

/// The unit vector in the plane through the edge a-b with normal-free
/// direction pointing from the edge towards `centre`.
Vector3 inward(const Vector3& a, const Vector3& b, const Vector3& centre) {
  const Vector3 e = (b - a).normalized();
  const Vector3 d = centre - a;
  return (d - d.dot(e) * e).normalized();
}

/// The rotation about the unit axis `axis` that turns unit `from` onto unit
/// `to`, both perpendicular to the axis.
Matrix3 rotation_about(const Vector3& axis, const Vector3& from, const Vector3& to) {
  const double angle = std::atan2(from.cross(to).dot(axis), from.dot(to));
  return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}

std::string real(double value) { return io::draping_real(value == 0.0 ? 0.0 : value); }

/// The boundary loop of greatest length, as node labels, counter-clockwise
/// about `normal` and starting at its lowest label.
std::vector<unsigned int> outer_loop(const std::vector<DrapedElement>& elements,
                                     const std::map<unsigned int, Vector3>& flat, const Vector3& u,
                                     const Vector3& v) {
  std::map<std::pair<unsigned int, unsigned int>, int> uses;
  for (const auto& e : elements)
    for (std::size_t k = 0; k < e.corners.size(); ++k) {
      const auto a = e.corners[k], b = e.corners[(k + 1) % e.corners.size()];
      ++uses[std::minmax(a, b)];
    }
  std::map<unsigned int, std::vector<unsigned int>> next;
  for (const auto& [edge, count] : uses)
    if (count == 1) {
      next[edge.first].push_back(edge.second);
      next[edge.second].push_back(edge.first);
    }
  std::set<unsigned int> done;
  std::vector<unsigned int> best;
  double best_length = -1.0;
  for (const auto& [start, neighbours] : next) {
    if (done.count(start)) continue;
    std::vector<unsigned int> loop{start};
    done.insert(start);
    unsigned int previous = start, current = neighbours.front();
    while (current != start && !done.count(current)) {
      loop.push_back(current);
      done.insert(current);
      const auto& options = next[current];
      const unsigned int following = options.front() != previous ? options.front() : options.back();
      previous = current;
      current = following;
    }
    double length = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k)
      length += (flat.at(loop[(k + 1) % loop.size()]) - flat.at(loop[k])).norm();
    if (length > best_length) {
      best_length = length;
      best = loop;
    }
  }
  // Counter-clockwise in the flat plane: positive signed area.
  double area = 0.0;
  for (std::size_t k = 0; k < best.size(); ++k) {
    const Vector3& p = flat.at(best[k]);
    const Vector3& q = flat.at(best[(k + 1) % best.size()]);
    area += p.dot(u) * q.dot(v) - q.dot(u) * p.dot(v);
  }
  if (area < 0.0) std::reverse(best.begin() + 1, best.end());
  return best;
}

std::string drape_text(const std::string& text) {
  io::DrapingInputData input;
  try {
    input = io::read_draping_input_data(text);
  } catch (const std::exception& error) {
    throw Failure{error.what()};
  }
  if (input.elements.empty()) throw Failure{"the input holds no element"};
  std::vector<DrapedElement> elements = build_elements(input);

  // Adjacency through shared corner pairs; labels ascend in `elements`.
  std::map<std::pair<unsigned int, unsigned int>, std::vector<std::size_t>> by_edge;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& c = elements[i].corners;
    for (std::size_t k = 0; k < c.size(); ++k) by_edge[std::minmax(c[k], c[(k + 1) % c.size()])].push_back(i);
  }

  std::size_t seed = 0;
  for (std::size_t i = 1; i < elements.size(); ++i)
    if ((elements[i].centre - input.seed_point).norm() < (elements[seed].centre - input.seed_point).norm())
      seed = i;
  DrapedElement& s = elements[seed];
  s.oriented_normal = s.normal.dot(input.draping_normal) < 0.0 ? Vector3(-s.normal) : s.normal;
  const Vector3 g = input.draping_direction;
  const Vector3 projected = g - g.dot(s.oriented_normal) * s.oriented_normal;
  if (!projected.allFinite() || projected.norm() < 1e-12 * std::max(1.0, g.norm()))
    throw Failure{"the draping direction has no component in the seed element's plane"};
  s.fibre = projected.normalized();
  s.unfold = Matrix3::Identity();
  s.anchor = s.centre;
  s.image = s.centre;
  s.reached = true;

  std::deque<std::size_t> queue{seed};
  while (!queue.empty()) {
    const DrapedElement& parent = elements[queue.front()];
    queue.pop_front();
    std::vector<std::pair<std::size_t, std::pair<unsigned int, unsigned int>>> children;
    const auto& c = parent.corners;
    for (std::size_t k = 0; k < c.size(); ++k) {
      const auto edge = std::make_pair(c[k], c[(k + 1) % c.size()]);
      for (const std::size_t child : by_edge[std::minmax(edge.first, edge.second)])
        if (!elements[child].reached) children.emplace_back(child, edge);
    }
    std::sort(children.begin(), children.end());
    for (const auto& [index, edge] : children) {
      DrapedElement& child = elements[index];
      if (child.reached) continue;
      const Vector3& a = input.nodes.at(edge.first);
      const Vector3& b = input.nodes.at(edge.second);
      const Vector3 axis = (b - a).normalized();
      const Matrix3 turn =
          rotation_about(axis, Vector3(-inward(a, b, parent.centre)), inward(a, b, child.centre));
      const Vector3 carried_normal = turn * parent.oriented_normal;
      child.oriented_normal = child.normal.dot(carried_normal) < 0.0 ? Vector3(-child.normal) : child.normal;
      const Vector3 carried = turn * parent.fibre;
      child.fibre = (carried - carried.dot(child.oriented_normal) * child.oriented_normal).normalized();
      child.unfold = parent.unfold * turn.transpose();
      child.anchor = a;
      child.image = parent.image + parent.unfold * (a - parent.anchor);
      if (!child.fibre.allFinite()) throw Failure{"the fibre vanishes on element " + std::to_string(child.label)};
      child.reached = true;
      queue.push_back(index);
    }
  }
  for (const auto& e : elements)
    if (!e.reached) throw Failure{"element " + std::to_string(e.label) + " cannot be reached from the seed"};

  // Flat positions of the corner nodes, from the first element that reaches each.
  const Vector3 u = s.fibre, v = s.oriented_normal.cross(s.fibre);
  std::map<unsigned int, Vector3> flat;
  for (const auto& e : elements)
    for (const unsigned int node : e.corners)
      if (!flat.count(node)) flat[node] = e.image + e.unfold * (input.nodes.at(node) - e.anchor) - s.centre;
  const std::vector<unsigned int> loop = outer_loop(elements, flat, u, v);

  // The header and the mesh as they came, then the results and the flat wrap.
  std::ostringstream out;
  out << io::draping_header_text(input) << '\n' << io::draping_mesh_text(input.nodes, input.elements);
  out << "ResultBlock\n";
  for (const auto& e : elements) {
    const Vector3 t = e.oriented_normal.cross(e.fibre);
    out << e.label << ", " << real(e.fibre.x()) << ", " << real(e.fibre.y()) << ", " << real(e.fibre.z()) << ", "
        << real(t.x()) << ", " << real(t.y()) << ", " << real(t.z()) << ", 1\n";
  }
  if (!loop.empty()) {
    out << "\nFlatWrapNodeBlock\n";
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const Vector3& p = flat.at(loop[k]);
      out << k + 1 << ", " << real(p.dot(u)) << ", " << real(p.dot(v)) << '\n';
    }
    out << "\nFlatWrapElementBlock\n";
    const std::size_t m = loop.size();
    for (std::size_t k = 1; k <= m; ++k) out << k << ", 2, " << k << ", " << (k == m ? 1 : k + 1) << '\n';
  }
  return out.str();
}

}  // namespace

std::pair<bool, std::string> drape(std::string& input) {
  try {
    return {true, drape_text(input)};
  } catch (const Failure& failure) {
    ORVO_LOG(warning) << "Draping failed: " << failure.reason << ".";
  } catch (const std::exception& error) {
    ORVO_LOG(warning) << "Draping failed: " << error.what() << ".";
  }
  return {false, std::string()};
}

}  // namespace tamrel::draping
