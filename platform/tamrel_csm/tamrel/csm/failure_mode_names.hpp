#pragma once
/// Readable names of the failure modes of post-processing.

namespace tamrel::csm {

/// What a mode number (`PostprocTypes::entity_enum`) means, for people
/// reading results: "max stress, fibre direction (s11)", "Puck, inter-fibre
/// mode B" ...; "unknown mode" for a number that names no mode.
const char* failure_mode_name(int mode);

}  // namespace tamrel::csm
