// Faults every sanitizer build must report: a run whose report is missing
// means the build or its runtime options hide real faults too.
//   canary heap      reads past a heap block (AddressSanitizer)
//   canary signed    overflows a signed integer (UndefinedBehaviorSanitizer)
//   canary race      two OpenMP threads write one plain variable (ThreadSanitizer)
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int heap_overflow(int n) {
  auto block = std::make_unique<int[]>(static_cast<std::size_t>(n));
  return block[n];  // one past the end
}

int signed_overflow(int n) {
  int value = INT_MAX - 1;
  return value + n;  // n = argc + 1 > 1
}

int race() {
  int shared = 0;
#pragma omp parallel num_threads(2)
  {
    for (int k = 0; k < 1000; ++k) shared = shared + 1;
  }
  return shared;
}

}  // namespace

int main(int argc, char** argv) {
  // The sizes come from argc, so that no compiler folds the faults away.
  const char* which = argc > 1 ? argv[1] : "";
  int result = 0;
  if (std::strcmp(which, "heap") == 0)
    result = heap_overflow(argc + 6);
  else if (std::strcmp(which, "signed") == 0)
    result = signed_overflow(argc + 1);
  else if (std::strcmp(which, "race") == 0)
    result = race();
  else {
    std::fprintf(stderr, "usage: canary heap|signed|race\n");
    return 2;
  }
  std::printf("canary %s: %d (no report: the sanitizer missed it)\n", which, result);
  return 0;
}
