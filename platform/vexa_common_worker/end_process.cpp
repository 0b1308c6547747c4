#include "vexa/common/worker/end_process.hpp"

#include <unistd.h>

#include <boost/log/core.hpp>
#include <cstdio>
#include <iostream>

namespace vexa::common::worker {

void end_process(int code) noexcept {
  try {
    boost::log::core::get()->flush();
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
  } catch (...) {
    // a sink that fails to flush must not keep the process alive
  }
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace vexa::common::worker
