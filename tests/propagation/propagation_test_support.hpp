#pragma once
/// Shared by the propagation tests: names, the exception text of a call and
/// the warning lines a call logged.

#include <exception>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/star_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace kest::propagation_test {

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using E = csm::entity_base;
using csm::edge_base;
using csm::ModelGraph;
using Vd = std::uint64_t;

/// The text of any exception `f` throws; "(nothing thrown)" otherwise.
template <typename F>
std::string thrown_text(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "(nothing thrown)");
}

inline std::vector<std::string> warnings(const orvo::log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::warning) out.push_back(text);
  return out;
}

}  // namespace kest::propagation_test
