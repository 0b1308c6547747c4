#pragma once
/// Inputs made with the project's own writers: the seeds of the fuzz
/// corpora, and the templates the structured targets edit. Each is what a
/// reader must load without error.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/entity_base.hpp"

class FuzzedDataProvider;

namespace kest_fuzz {

/// A named input.
using Seed = std::pair<std::string, std::vector<char>>;

/// Model files saved from the fixtures: with and without the cached
/// section, look-up-table bodies and stored paths.
const std::vector<Seed>& model_file_seeds();
/// Material exchange documents written from the fixture materials.
std::vector<Seed> material_document_seeds();
/// Request messages for the evaluation tasks, one frame each.
std::vector<Seed> worker_request_seeds();
/// An input archive of `input` ("strain", "stress", "temperature") for the
/// model `archive_model(kind)`.
struct ArchiveTemplate {
  tamrel::csm::entity_base::id_type kind;
  std::string input;
  std::vector<char> image;
};
/// Archives of every input and element kind.
const std::vector<ArchiveTemplate>& archive_templates();
std::vector<Seed> archive_seeds();
/// Binary result files written from the result import model, with its
/// labels and with every label moved by `result_label_offset` (read through
/// a mapping file).
inline constexpr std::uint32_t result_label_offset = 50000;
struct ResultFileTemplate {
  bool renumbered;
  std::vector<char> image;
};
const std::vector<ResultFileTemplate>& result_file_templates();
/// Mapping files written by the mapping writer: the result import model's
/// labels moved by `result_label_offset`, and its elements alone.
const std::vector<Seed>& mesh_mapping_templates();
/// A translation and a rotation listing over the result import model's
/// nodes, separated by a NUL byte.
std::vector<Seed> nodal_listing_pair_seeds();
/// Solid-model cache files written as the application writes them for the
/// target's solid plate, in several stored layouts.
const std::vector<Seed>& solid_model_cache_templates();
/// The input of one of the two tasks for the model `archive_model(kind)`:
/// the stress task's layered strains, or the strain task's nodal
/// deformations ("node_scope", "deformation", "unit_system").
struct TaskTemplate {
  tamrel::csm::entity_base::id_type kind;
  bool stress;
  std::vector<char> image;
};
/// Inputs of both tasks for every element kind.
const std::vector<TaskTemplate>& task_templates();
/// Nodal listings of the three solver formats over the result import
/// model's nodes, each behind the byte that picks its format.
std::vector<Seed> nodal_listing_seeds();
/// Draping result texts.
std::vector<Seed> draping_text_seeds();
/// Draping solver inputs: a flat plate, a faceted cylinder patch and a dome.
std::vector<Seed> draping_solver_seeds();

/// What a `model_file_resave` input picks before its edits: the registry
/// rows (by their place in the model file's type registry) whose types the
/// model holds, one object each; the registry model's Bool pattern `run`;
/// and whether the model names a material document.
struct ResaveChoices {
  std::set<std::size_t> rows;
  int run = 0;
  bool material_document = false;
};
/// Reads the choices: the pattern, the document, one to three vertex rows
/// and, when two of them differ, an edge row or none.
ResaveChoices resave_choices(FuzzedDataProvider& input);

/// A box, an assembly of two cylinder instances and a triangle, written as
/// STEP, IGES and BREP, each behind its extension byte.
std::vector<Seed> cad_file_seeds();

/// The seeds of target `name` (the structured targets take the inputs that
/// rebuild their seed files, see `structured_seed`).
std::vector<Seed> seeds_of(const std::string& name);

}  // namespace kest_fuzz
