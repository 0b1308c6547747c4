#include "heap_settings.hpp"

#include <array>
#include <cstdlib>
#include <string_view>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kest::vexa::worker {
namespace {

// On a virtual machine each first write to a small page is a trap to the
// host; a model load writes hundreds of megabytes, so the heap's fresh
// memory is asked for in huge pages. A request's large buffers, freed at
// its end, are kept in the heap for the next request instead of being
// unmapped and mapped fresh again. The allocator asks for huge pages only
// for its main heap (and for chunks it maps on their own), not for the
// heaps it gives other threads; a request runs on a thread of its own and
// the model's objects would fill such a heap page by page (about 18,000
// traps for the first request on a 200,000-element model, against about
// 3,700 in the main heap). Hence one heap for every thread.
constexpr std::array<std::string_view, 4> heap_settings{
    "glibc.malloc.hugetlb=1", "glibc.malloc.mmap_threshold=4194304",
    "glibc.malloc.trim_threshold=268435456", "glibc.malloc.arena_max=1"};

constexpr const char* marker = "VEXA_KEST_WORKER_HEAP";

bool names(std::string_view tunables, std::string_view key) {
  while (!tunables.empty()) {
    const auto end = tunables.find(':');
    const std::string_view item = tunables.substr(0, end);
    if (item.substr(0, item.find('=')) == key) return true;
    if (end == std::string_view::npos) break;
    tunables.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> tunables_with_heap_settings(const char* current) {
  std::string value = current != nullptr ? current : "";
  bool added = false;
  for (const std::string_view setting : heap_settings) {
    if (names(value, setting.substr(0, setting.find('=')))) continue;
    if (!value.empty()) value += ':';
    value += setting;
    added = true;
  }
  if (!added) return std::nullopt;
  return value;
}

void restart_with_heap_settings(char** argv) {
  if (std::getenv(marker) != nullptr) return;
  if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && *preload != '\0') return;
  if (getauxval(AT_SECURE) != 0) return;
  const auto tunables = tunables_with_heap_settings(std::getenv("GLIBC_TUNABLES"));
  if (!tunables) return;
  std::vector<std::string> settings{"GLIBC_TUNABLES=" + *tunables, std::string(marker) + "=tuned"};
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string_view(*variable).rfind("GLIBC_TUNABLES=", 0) != 0) environment.push_back(*variable);
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  // The same process (same id, same open descriptors) runs the program
  // anew; where that fails it goes on with the allocator as it is.
  ::execve("/proc/self/exe", argv, environment.data());
}

}  // namespace kest::vexa::worker
