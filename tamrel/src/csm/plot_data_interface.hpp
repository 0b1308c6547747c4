#pragma once
/// The plot update entry point; its definition is in
/// plot_data_interface_impl.hpp.

#include "tamrel/src/csm/plot_data.hpp"
