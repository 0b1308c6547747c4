#pragma once
/// The two equivalent unidirectional materials of every woven material, for
/// Puck's evaluation of woven plies.

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <string>
#include <utility>

#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

using woven_characterization_map =
    boost::unordered_map<std::string, std::pair<boost::shared_ptr<OrthotropicMaterial>,
                                                boost::shared_ptr<OrthotropicMaterial>>>;

/// Material id -> ("UD1", "UD2") for every woven material whose woven
/// characterization set is active, ready or not; free-standing materials,
/// not vertices. Visits the vertices in order, so a later material of an
/// equal id replaces an earlier one. Errors of the material library (a set
/// or constant missing) pass through.
woven_characterization_map create_woven_characterization_materials(const ModelGraph& graph);

}  // namespace tamrel::csm
