// Writes the hostile inputs into a folder, one sub-folder per reader:
//   build/bin/make_hostile_inputs tests/data/hostile
// The files there are the seeds that hostile_inputs_tests checks.

#include <exception>
#include <iostream>

#include "tests/hostile/hostile_inputs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_hostile_inputs FOLDER\n";
    return 2;
  }
  try {
    kest_hostile::write_hostile_inputs(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_hostile_inputs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
