#pragma once
/// The entity families that have no header of their own: selection rules,
/// CAD components and plots.

#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/plot_data.hpp"
