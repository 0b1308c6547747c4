#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tests/evaluators/evaluator_fixture.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace kest::evaluator_tests {
namespace {

using ILS = kest::vexa::InterlaminarNormalStressEvaluator<ModelGraph>;

/// Every layer of every shell of `plate`: `f(z)` at the ply's bottom,
/// middle and top, in ply axes; z from the mid-surface.
Nested bending_stresses(const fixtures::Plate& plate, double t, double (*f)(double, double),
                        double m) {
  Nested out;
  for (const auto e : plate.elements) {
    const std::size_t n = plate.graph[e].get_raw<tamrel::csm::Element>()->num_int_points();
    std::vector<Vector6> layer;
    for (const double z : {-0.5 * t, 0.0, 0.5 * t})
      for (std::size_t p = 0; p < n; ++p) layer.push_back(v6(f(z, m), 0, 7.0, 0, 8.0, 9.0));
    out.push_back({layer});
  }
  return out;
}

double pure_bending(double z, double m) {
  const double t = 0.2;
  return 12.0 * m * z / (t * t * t);
}

/// The strains whose layer stresses in the fixtures' aluminium (E 70000,
/// nu 0.3) are those of `bending_stresses`: s1 = f(z), s2 = s12 = 0.
Nested bending_strains(const fixtures::Plate& plate, double t, double (*f)(double, double),
                       double m) {
  const double e = 70000.0, nu = 0.3;
  Nested out = bending_stresses(plate, t, f, m);
  for (auto& table : out)
    for (auto& layer : table)
      for (auto& v : layer) v = v6(v[0] / e, -nu * v[0] / e);
  return out;
}

/// An n x 1 strip of shells rolled about the y axis to radius R.
fixtures::Plate curved_strip(std::size_t n, double radius,
                             const std::vector<double>& angles = {0.0}) {
  auto plate = plate_of(fixtures::isotropic_metal(), angles, n, 1);
  for (const auto node : plate.nodes) {
    auto* entity = plate.graph[node].get_raw<tamrel::csm::Node>();
    const Vector3 x = entity->coordinates();
    const double phi = x[0] / radius;
    entity->coordinates(Vector3(radius * std::sin(phi), x[1], radius * (1.0 - std::cos(phi))));
  }
  return plate;
}

std::vector<std::uint64_t> vds_of(const fixtures::Plate& plate) {
  return {plate.elements.begin(), plate.elements.end()};
}

TEST(InterlaminarNormalStress, FlatPlateHasNone) {
  for (const auto type : {tamrel::csm::entity_base::LAYERED_SHELL4N,
                          tamrel::csm::entity_base::LAYERED_SHELL8N}) {
    fixtures::PlateOptions options;
    options.nx = 3;
    options.ny = 3;
    options.shell_type = type;
    options.derived_plies = true;
    auto plate = fixtures::make_plate(options);
    Nested stresses = bending_stresses(plate, 0.2, pure_bending, 5.0);
    ILS ils(share(plate.graph));
    ils.eval(vds_of(plate), bending_strains(plate, 0.2, pure_bending, 5.0), stresses, {},
             [] { return false; });
    EXPECT_EQ(ils.evaluated(), 9u);
    for (const auto& table : stresses)
      for (const auto& layer : table)
        for (const auto& v : layer) EXPECT_NEAR(v[2], 0.0, 1e-12);
  }
}

// Pure bending M per width of a strip of radius R and thickness t:
// sigma_x = 12 M z / t^3, and through-thickness equilibrium gives
// |s3| = 3 M / (2 R t) at mid-thickness, its sign following M.
TEST(InterlaminarNormalStress, CurvedStripUnderPureBending) {
  const double radius = 10.0, t = 0.2;
  auto plate = curved_strip(12, radius);
  double mid[2] = {};
  for (const int sign : {1, -1}) {
    const double m = 5.0 * sign;
    Nested stresses = bending_stresses(plate, t, pure_bending, m);
    ILS ils(share(plate.graph));
    ils.eval(vds_of(plate), bending_strains(plate, t, pure_bending, m), stresses, {},
             [] { return false; });
    const auto& layer = stresses[6][0];  // an inner shell
    const std::size_t n = layer.size() / 3;
    mid[sign > 0 ? 0 : 1] = layer[n][2];
    EXPECT_NEAR(std::abs(layer[n][2]), 3.0 * 5.0 / (2.0 * radius * t), 0.02 * 7.5 / 2.0);
    EXPECT_NEAR(layer[0][2], 0.0, 1e-9);           // free bottom
    EXPECT_NEAR(layer[2 * n][2], 0.0, 1e-6);       // and free top
    EXPECT_EQ(layer[n][4], 8.0);                   // other components stay
  }
  EXPECT_NEAR(mid[0], -mid[1], 1e-9);
  EXPECT_NE(mid[0], 0.0);
}

// s3 follows from the strains alone: whatever in-plane values the table
// holds (the solver's stresses in the failure task, zeros when the stress
// task was asked for out-of-plane components only, anything else), every
// shell gets the same s3, and the table's other components stay.
TEST(InterlaminarNormalStress, S3ComesFromTheStrainsWhateverTheTableHolds) {
  const double t = 0.2;
  auto plate = curved_strip(12, 10.0, {0.0, 90.0});
  const Nested strains = [&] {
    Nested out;
    for (const auto e : plate.elements) {
      const std::size_t n = plate.graph[e].get_raw<tamrel::csm::Element>()->num_int_points();
      std::vector<std::vector<Vector6>> table;
      for (const double z0 : {-0.5 * t, 0.5 * t}) {
        std::vector<Vector6> layer;
        for (const double z : {z0 - 0.5 * t, z0, z0 + 0.5 * t})
          for (std::size_t p = 0; p < n; ++p)
            layer.push_back(v6(1e-4 + 2e-3 * z, -3e-5 + 1e-3 * z, 0, 4e-4 * z, 2e-4, -1e-4));
        table.push_back(layer);
      }
      out.push_back(table);
    }
    return out;
  }();
  // The layer stresses of these strains, as the in-plane stage gives them.
  Nested in_plane;
  kest::vexa::StressEvaluator<ModelGraph>(share(plate.graph))
      .eval(vds_of(plate), strains, in_plane, [] { return false; });
  auto filled = [&](const Vector6& value) {
    Nested out = in_plane;
    for (auto& table : out)
      for (auto& layer : table)
        for (auto& v : layer) v = value;
    return out;
  };
  const struct {
    const char* what;
    Nested table;
  } rows[] = {
      {"the layer stresses", in_plane},
      {"zeros", filled(v6(0))},
      {"unrelated values", filled(v6(-5, 6, 7, -8, 9, 10))},
  };
  std::vector<Nested> results;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Nested table = row.table;
    ILS(share(plate.graph)).eval(vds_of(plate), strains, table, {}, [] { return false; });
    for (std::size_t i = 0; i < table.size(); ++i)
      for (std::size_t l = 0; l < table[i].size(); ++l)
        for (std::size_t k = 0; k < table[i][l].size(); ++k)
          for (const int c : {0, 1, 3, 4, 5})
            ASSERT_EQ(table[i][l][k][c], row.table[i][l][k][c]) << i << " " << l << " " << k;
    results.push_back(table);
  }
  double largest = 0.0;
  for (std::size_t i = 0; i < results[0].size(); ++i)
    for (std::size_t l = 0; l < results[0][i].size(); ++l)
      for (std::size_t k = 0; k < results[0][i][l].size(); ++k) {
        largest = std::max(largest, std::abs(results[0][i][l][k][2]));
        for (std::size_t r = 1; r < results.size(); ++r)
          ASSERT_EQ(results[r][i][l][k][2], results[0][i][l][k][2])
              << rows[r].what << ", element " << i << " layer " << l << " point " << k;
      }
  EXPECT_GT(largest, 0.1);
}

TEST(InterlaminarNormalStress, TooHighRatioIsCountedAndLogged) {
  // Thickness x curvature 0.2 > 0.1 at the three inner shells; the two at
  // the ends have one neighbour each, too few to measure a curvature.
  auto plate = curved_strip(5, 1.0);
  Nested stresses = bending_stresses(plate, 0.2, pure_bending, 5.0);
  orvo::log::CaptureSink log;
  ILS ils(share(plate.graph));
  ils.eval(vds_of(plate), bending_strains(plate, 0.2, pure_bending, 5.0), stresses, {},
           [] { return false; });
  EXPECT_EQ(ils.too_high_ratio(), 3u);
  EXPECT_TRUE(log.contains(orvo::log::info,
                           " - 3 element(s) has/have a too high thickness to curvature ratio for "
                           "the interlaminar normal stress evaluation. s3 is set to zero."));
  for (const auto& v : stresses[2][0]) EXPECT_EQ(v[2], 0.0);
}

TEST(InterlaminarNormalStress, PlyNameCopiesS3Only) {
  auto plate = curved_strip(5, 10.0);
  // Strains whose stresses are those of a bending moment: the named path
  // takes the in-plane stresses of the whole stack from the strains.
  Nested strains, full;
  kest::vexa::StressEvaluator<ModelGraph> stress(share(plate.graph));
  const Nested full_input = bending_stresses(plate, 0.2, pure_bending, 5.0);
  for (const auto& table : full_input) {
    strains.push_back(table);
    for (auto& v : strains.back()[0]) v = v6(v[0] * 1e-5);
  }
  stress.eval(vds_of(plate), strains, full, [] { return false; });
  ILS(share(plate.graph)).eval(vds_of(plate), strains, full, {}, [] { return false; });

  Nested named(full_input.size());
  for (std::size_t i = 0; i < named.size(); ++i)
    named[i] = {std::vector<Vector6>(full_input[i][0].size(), v6(1, 2, 3, 4, 5, 6))};
  ILS ils(share(plate.graph));
  ils.eval(vds_of(plate), strains, named, {ply_id(plate.graph, plate.analysis_plies[0])},
           [] { return false; });
  EXPECT_NE(full[2][0][4][2], 0.0);
  for (std::size_t k = 0; k < named[2][0].size(); ++k) {
    EXPECT_EQ(named[2][0][k][2], full[2][0][k][2]);
    EXPECT_EQ(named[2][0][k][0], 1.0);
    EXPECT_EQ(named[2][0][k][5], 6.0);
  }

  // A name no ply carries leaves the tables as they were.
  Nested untouched = named;
  ils.eval(vds_of(plate), strains, untouched, {"nope"}, [] { return false; });
  EXPECT_EQ(untouched, named);

  // A table with no layer for the named ply is an error naming the element.
  Nested short_table = named;
  short_table[1].clear();
  const std::string text = thrown_text<orvo::runtime_error>([&] {
    ils.eval(vds_of(plate), strains, short_table, {ply_id(plate.graph, plate.analysis_plies[0])},
             [] { return false; });
  });
  const auto label = plate.graph[plate.elements[1]].get<tamrel::csm::Element>()->label();
  EXPECT_NE(text.find("LayeredShell4N " + std::to_string(label)), std::string::npos) << text;
}

// A ply scope's table holds the named ply's layer alone (the failure task's
// ply-wise stresses) or every ply of the stack (the stress task's): either
// way the named ply's s3 lands in the layer that is that ply's, with the
// value the unnamed evaluation gives it there; other layers stay.
TEST(InterlaminarNormalStress, APlyNameWritesThePlysOwnLayer) {
  const double t = 0.2;
  auto plate = curved_strip(12, 10.0, {0.0, 90.0});
  Nested strains;
  for (const auto e : plate.elements) {
    const std::size_t n = plate.graph[e].get_raw<tamrel::csm::Element>()->num_int_points();
    std::vector<std::vector<Vector6>> table;
    for (const double z0 : {-0.5 * t, 0.5 * t}) {
      std::vector<Vector6> layer;
      for (const double z : {z0 - 0.5 * t, z0, z0 + 0.5 * t})
        for (std::size_t p = 0; p < n; ++p) layer.push_back(v6(1e-3 + 1e-3 * z, 2e-4 * z));
      table.push_back(layer);
    }
    strains.push_back(table);
  }
  Nested full;
  kest::vexa::StressEvaluator<ModelGraph>(share(plate.graph))
      .eval(vds_of(plate), strains, full, [] { return false; });
  ILS(share(plate.graph)).eval(vds_of(plate), strains, full, {}, [] { return false; });

  const Vector6 mark = v6(1, 2, 3, 4, 5, 6);
  for (const std::size_t named : {0u, 1u}) {
    const std::string id = ply_id(plate.graph, plate.analysis_plies[named]);
    for (const std::size_t layers : {1u, 2u}) {
      SCOPED_TRACE("ply " + std::to_string(named) + ", " + std::to_string(layers) + " layers");
      const std::size_t out = layers == 1 ? 0 : named;
      Nested table;
      for (const auto& s : full)
        table.emplace_back(layers, std::vector<Vector6>(s[0].size(), mark));
      ILS(share(plate.graph)).eval(vds_of(plate), strains, table, {id}, [] { return false; });
      for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t l = 0; l < layers; ++l)
          for (std::size_t k = 0; k < table[i][l].size(); ++k) {
            Vector6 expected = mark;
            if (l == out) expected[2] = full[i][named][k][2];
            ASSERT_EQ(table[i][l][k], expected) << "element " << i << " layer " << l << " point " << k;
          }
    }
  }
  // The 90 degree ply carries s3 at an inner shell.
  EXPECT_GT(std::abs(full[6][1][full[6][1].size() / 2][2]), 0.1);
}

TEST(InterlaminarNormalStress, CancellationAndErrors) {
  auto plate = curved_strip(3, 10.0);
  const Nested strains = bending_strains(plate, 0.2, pure_bending, 5.0);
  Nested stresses = bending_stresses(plate, 0.2, pure_bending, 5.0);
  ILS ils(share(plate.graph));
  EXPECT_THROW(ils.eval(vds_of(plate), strains, stresses, {}, [] { return true; }),
               ::vexa::common::worker::CancellationException);
  EXPECT_EQ(ils.evaluated(), 0u);

  // Tables that do not fit the element: each refusal names what is wrong.
  const auto label = [&](std::size_t i) {
    return std::to_string(plate.graph[plate.elements[i]].get<tamrel::csm::Element>()->label());
  };
  Nested no_layers = stresses, short_layer = stresses, no_strains = strains;
  no_layers[0].clear();
  short_layer[1][0].pop_back();
  no_strains[2].clear();
  const struct {
    const char* what;
    const Nested& strains;
    const Nested& stresses;
    std::string message;
  } rows[] = {
      {"stress table without layers", strains, no_layers,
       "Assertion 'stresses.size() == properties.size()' failed. "
       "eval_interlaminar_normal_stresses: Element LayeredShell4N has 0 stress layers for 1 "
       "plies."},
      {"stress layer shorter than its strains", strains, short_layer,
       "Assertion 'stresses[i][p].size() == strains[i][p].size()' failed. "
       "InterlaminarNormalStressEvaluator: layer 0 of LayeredShell4N " + label(1) + " holds " +
           std::to_string(stresses[1][0].size() - 1) + " stresses for " +
           std::to_string(stresses[1][0].size()) + " strains."},
      // Without strains there is nothing to take s3 from.
      {"no strains", no_strains, stresses,
       "Assertion 'strains.size() == plies.size()' failed. eval_layer_stresses: Element "
       "LayeredShell4N has 0 strain layers for 1 plies."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Nested table = row.stresses;
    const std::string text = thrown_text<orvo::runtime_error>(
        [&] { ILS(share(plate.graph)).eval(vds_of(plate), row.strains, table, {}, [] { return false; }); });
    EXPECT_EQ(text.rfind("Parallel loop aborted. Message of first exception: " + row.message, 0),
              0u)
        << text;
  }

  // No layered shell in the list: nothing happens.
  Nested none(2);
  ils.eval({marker, plate.nodes[0]}, Nested(2), none, {}, [] { return false; });
  EXPECT_EQ(ils.evaluated(), 0u);
}

// A ply scope hands per element the layers of the stack's bottom ply, of the
// named ply and of the top ply. Under strains linear through the thickness
// the outer two give back the whole stack, so the named ply's s3 equals the
// one computed from every ply's layer; a one-ply element hands its own
// layer three times.
TEST(InterlaminarNormalStress, BottomPlyAndTopLayersGiveTheWholeStacksS3) {
  using Strains = ILS::PlyStrains;
  for (const std::vector<double>& angles :
       {std::vector<double>{0.0}, std::vector<double>{0.0, 90.0}, std::vector<double>{0.0, 45.0, 90.0}}) {
    auto plate = curved_strip(5, 10.0, angles);
    const std::size_t last = angles.size() - 1;
    const std::string named = ply_id(plate.graph, plate.analysis_plies[last]);
    Nested stack, three, expected, got;
    for (const auto e : plate.elements) {
      const auto properties = tamrel::csm::layered_element::ply_properties(plate.graph, e);
      const std::size_t n = plate.graph[e].get_raw<tamrel::csm::Element>()->num_int_points();
      double total = 0.0;
      for (const auto& p : properties) total += p->thickness() * p->thickness_factor();
      std::vector<std::vector<Vector6>> table;
      double below = -0.5 * total;
      for (std::size_t i = 0; i < properties.size(); ++i) {
        const double t = properties[i]->thickness() * properties[i]->thickness_factor();
        const double a = properties[i]->angle() * 3.141592653589793 / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        std::vector<Vector6> layer;
        for (const double z : {below, below + 0.5 * t, below + t}) {
          const double exx = 1e-4 + 2e-3 * z, eyy = 3e-5 - 1e-3 * z, gxy = 5e-4 * z;
          for (std::size_t p = 0; p < n; ++p)
            layer.push_back(v6(c * c * exx + s * s * eyy + c * s * gxy,
                               s * s * exx + c * c * eyy - c * s * gxy, 0,
                               2 * c * s * (eyy - exx) + (c * c - s * s) * gxy));
        }
        table.push_back(layer);
        below += t;
      }
      stack.push_back(table);
      three.push_back({table.front(), table.back(), table.back()});
      expected.push_back({std::vector<Vector6>(table.back().size(), v6(0))});
    }
    got = expected;
    ILS(share(plate.graph)).eval(vds_of(plate), stack, expected, {named}, [] { return false; });
    ILS(share(plate.graph))
        .eval(vds_of(plate), three, got, {named}, [] { return false; }, Strains::bottom_ply_top);
    const auto& named_layer = expected[2][0];  // an inner shell
    const double middle = named_layer[named_layer.size() / 2][2];
    EXPECT_NE(middle, 0.0) << angles.size() << " plies";
    for (std::size_t k = 0; k < got[2][0].size(); ++k)
      EXPECT_NEAR(got[2][0][k][2], named_layer[k][2], 1e-9 * std::abs(middle))
          << angles.size() << " plies, point " << k;

    // Two layers are not bottom, ply and top: the element is named.
    Nested two = three;
    two[1].pop_back();
    const std::string text = thrown_text<orvo::runtime_error>([&] {
      ILS(share(plate.graph))
          .eval(vds_of(plate), two, got, {named}, [] { return false; }, Strains::bottom_ply_top);
    });
    EXPECT_NE(text.find("2 strain layers, not bottom, ply and top"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kest::evaluator_tests
