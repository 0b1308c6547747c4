#pragma once
/// The read as the reader program runs it: one file into the kernel's
/// document, saved as a binary XCAF file. In process, so that the fuzz
/// target meets the kernel's faults directly; `CadDocument::read` never
/// calls it itself.

#include <string>

namespace orvo_occ {

struct ReadOutcome {
  bool ok = false;
  std::string reason;       // why not, when not ok
  std::string length_unit;  // the unit the file states
  double file_metres = 0.0;      // its size, 0 when not known
  double document_metres = 0.0;  // the unit the document's lengths are in, 0 when not known
  int roots = 0;            // roots of the file and how many transferred
  int transferred = 0;
};

/// Reads `path` (its extension chooses the reader) and saves the document
/// to `out` (not written unless ok). Errors of the kernel become reasons;
/// its crashes are not caught.
ReadOutcome read_to_binary_xcaf(const std::string& path, const std::string& out);

/// The same read, the document dropped: for the fuzz target.
ReadOutcome read_only(const std::string& path);

}  // namespace orvo_occ
