// orvo_occ_read IN OUT MEMORY: reads the CAD file IN and saves its document
// as a binary XCAF file OUT, with at most MEMORY bytes of address space.
// One line on descriptor 3 (else stdout) tells the outcome:
//   "ok <length unit> <its metres> <metres of the document's unit> <transferred roots> <roots>",
//   or the reason of a refusal (metres 0 when not known);
// exit code 0 read, 1 refused, 2 usage, 3 out of memory. The kernel crashes
// on some damaged files: that is why this runs as a program of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Standard_OutOfMemory.hxx>

#include "orvo_occ/reader_core.hpp"

// A sanitizer reserves terabytes of shadow address space before main, so an
// address-space limit would refuse the program's first allocation after it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVO_OCC_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVO_OCC_SHADOW_MEMORY 1
#endif
#endif
#ifdef ORVO_OCC_SHADOW_MEMORY
constexpr bool can_limit_address_space = false;
#else
constexpr bool can_limit_address_space = true;
#endif

namespace {

bool fcntl_ok(int fd) { return fcntl(fd, F_GETFD) != -1; }

void tell(const std::string& line) {
  const std::string text = line + "\n";
  const int fd = fcntl_ok(3) ? 3 : 1;
  (void)!write(fd, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvo_occ_read IN OUT MEMORY\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long memory = std::strtoull(argv[3], &end, 10);
  if (errno != 0 || end == argv[3] || *end != '\0') {
    std::fprintf(stderr, "orvo_occ_read: MEMORY must be a number of bytes\n");
    return 2;
  }
  if (memory > 0 && can_limit_address_space) {
    const rlimit limit{static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
    setrlimit(RLIMIT_AS, &limit);
  }
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  try {
    const orvo_occ::ReadOutcome out = orvo_occ::read_to_binary_xcaf(argv[1], argv[2]);
    if (!out.ok) {
      tell(out.reason);
      return 1;
    }
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, " %.17g %.17g ", out.file_metres, out.document_metres);
    tell("ok " + (out.length_unit.empty() ? std::string("-") : out.length_unit) + sizes +
         std::to_string(out.transferred) + " " + std::to_string(out.roots));
    return 0;
  } catch (const std::bad_alloc&) {
    tell("the reader ran out of memory");
    return 3;
  } catch (const Standard_OutOfMemory&) {
    tell("the reader ran out of memory");
    return 3;
  } catch (const std::exception& e) {
    tell(std::string("the reader failed: ") + e.what());
    return 1;
  }
}
