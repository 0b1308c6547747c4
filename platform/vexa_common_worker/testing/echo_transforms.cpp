/*
 * Small transforms that give tests a known result, delay, failure or crash on request. The factory
 * at the end picks one by the method name of the task, and its run either writes datasets into the
 * output archive or throws. What each does is steered by the request's params, and a shared base
 * adds failures in the outcome callbacks.
 */
#include "vexa/common/testing/echo_transforms.hpp"

#include <hdf5_hl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace vexa::common::testing {

namespace {
using bulkdata::Hdf5OArchive;
using worker::Transform;

void write_doubles(Hdf5OArchive& oa, const std::string& name, const std::vector<double>& values) {
  const hsize_t dims[1] = {values.size()};
  oa.make_dataset(name, 1, dims, H5T_NATIVE_DOUBLE, values.data());
}

// With `callback_throws` set, both callbacks throw before they reach the base class, so its own
// handling of the outcome is skipped.
class EchoBase : public Transform {
public:
  using Transform::Transform;
  void on_success(std::uint64_t bytes) const override {
    if (params.get("callback_throws", false).asBool()) throw std::runtime_error("on_success failed");
    Transform::on_success(bytes);
  }
  void on_error(std::exception_ptr error) const override {
    // An int is no std::exception, so only a catch-all handler or one for int stops it.
    if (params.get("callback_throws", false).asBool()) throw 7;
    Transform::on_error(error);
  }
};

// Adds the numbers in params to those in the "values" dataset of each input and scope pair. With
// params values 1 and 2 and one input holding 3 and 4, the total starts at 3, the part gives 7,
// and "sum" holds 10.
class SumTransform : public EchoBase {
public:
  using EchoBase::EchoBase;
  void run(Hdf5OArchive& oa) override {
    double total = 0;
    for (const auto& value : params["values"]) total += value.asDouble();
    // Each pair is asked for before the first get() below, so waiting for one input does not delay
    // asking for the next.
    std::vector<jsonrpc::Task<double>> parts;
    for (const auto& name : inputs())
      for (const auto& scope : scopes())
        parts.push_back(get_input(name, scope).then([name](bulkdata::Hdf5IArchive archive) {
          hsize_t n = 0;
          archive.get_dims("values", 1, &n);
          std::vector<double> values(n);
          // The guard covers the direct HDF5 call below and is held until the lambda returns.
          bulkdata::Hdf5CallGuard guard;
          // An empty dataset skips the read and adds 0.
          if (n > 0 && H5LTread_dataset_double(archive.file_id(), "values", values.data()) < 0)
            throw bulkdata::Hdf5ArchiveException(bulkdata::Hdf5ArchiveException::read_failure, "values");
          double sum = 0;
          for (const double v : values) sum += v;
          return sum;
        }));
    // get() waits for the part and rethrows its failure, which ends the run before "sum" is
    // written.
    for (const auto& part : parts) total += part.get();
    write_doubles(oa, "sum", {total});
  }
};

// Returns the params as compact JSON, stored as raw bytes without a closing zero; the dataset
// length is the text length.
class EchoTransform : public EchoBase {
public:
  using EchoBase::EchoBase;
  void run(Hdf5OArchive& oa) override {
    const std::string text = worker::to_compact_json(params);
    const hsize_t dims[1] = {text.size()};
    oa.make_dataset("echo", 1, dims, H5T_NATIVE_UCHAR, text.data());
  }
};

class SleepTransform : public EchoBase {
public:
  using EchoBase::EchoBase;
  void run(Hdf5OArchive& oa) override {
    const auto ms = params.get("ms", 10000).asInt64();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The flag is polled about every 2 ms, so a cancel takes effect soon. With `ms` at 0 or below
    // the loop is skipped, cancellation is not checked, and "slept" is written at once.
    while (std::chrono::steady_clock::now() < end) {
      if (cancelled()) throw worker::CancellationException();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    write_doubles(oa, "slept", {static_cast<double>(ms)});
  }
};

/// Ends its process at once, as a crash inside a library would; for tests
/// of the supervised worker program only.
class CrashTransform : public EchoBase {
public:
  using EchoBase::EchoBase;
  // SIGKILL cannot be handled, so no destructor or exit handler of this process runs.
  void run(Hdf5OArchive&) override { ::kill(::getpid(), SIGKILL); }
};

/// Opens `params.path` with the HDF5 library, as a model reader would. On a
/// FIFO without a writer the open blocks inside the library, holding its
/// global lock, and no cancellation reaches it: the state of a runner stuck
/// on a damaged file. Writes "getpid getppid" to `params.pid_file` first,
/// so tests can find the processes involved. For tests of the stop only.
class BlockInHdf5Transform : public EchoBase {
public:
  using EchoBase::EchoBase;
  void run(Hdf5OArchive& oa) override {
    const std::string pid_file = params.get("pid_file", "").asString();
    if (!pid_file.empty()) {
      std::FILE* out = std::fopen(pid_file.c_str(), "w");
      if (out == nullptr) throw std::runtime_error("cannot write " + pid_file);
      std::fprintf(out, "%ld %ld\n", static_cast<long>(::getpid()), static_cast<long>(::getppid()));
      // Closing flushes the pids to the file before the open below can block; a test could
      // otherwise wait for them in vain.
      std::fclose(out);
    }
    const std::string path = params.get("path", "").asString();
    hid_t file = H5I_INVALID_HID;
    // A failed open is an expected outcome here, so HDF5's automatic error printing is switched
    // off around it and the result is reported as 0.
    H5E_BEGIN_TRY { file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }
    H5E_END_TRY;
    if (file >= 0) H5Fclose(file);
    write_doubles(oa, "opened", {file >= 0 ? 1.0 : 0.0});
  }
};

// Raises the failure named by `kind`, a runtime error by default, so tests can see how each
// exception type is reported. A kind that matches no branch throws nothing and writes nothing.
class ThrowTransform : public EchoBase {
public:
  using EchoBase::EchoBase;
  void run(Hdf5OArchive& oa) override {
    const std::string kind = params.get("kind", "runtime").asString();
    if (kind == "runtime") throw std::runtime_error("requested runtime failure");
    if (kind == "orvo") ORVO_RUNTIME_ERROR("requested orvo failure");
    if (kind == "io")
      throw boost::system::system_error(EIO, boost::system::generic_category(), "requested io failure");
    if (kind == "cancelled") throw worker::CancellationException();
    if (kind == "archive")
      throw bulkdata::Hdf5ArchiveException(bulkdata::Hdf5ArchiveException::read_failure, "values");
    if (kind == "write") {
      // Like a writer that ignores the write status: the failed second
      // dataset of one name must still turn the reply into an error.
      write_doubles(oa, "twice", {1.0});
      try {
        write_doubles(oa, "twice", {2.0});
      } catch (const bulkdata::Hdf5ArchiveException&) {
      }
    }
    // A logic_error does not derive from runtime_error, so handlers for the latter do not catch
    // it.
    if (kind == "other") throw std::logic_error("requested logic failure");
    if (kind == "unknown") throw 42;
  }
};
}  // namespace

// Names must match exactly, including case. The scheduler and the proxy are handed on to the
// transform, which shares ownership of them.
std::shared_ptr<worker::Transform> make_echo_transform(
    std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler,
    std::shared_ptr<worker::TaskProxy> proxy) {
  const std::string method = proxy->method;
  if (method == "sum") return std::make_shared<SumTransform>(scheduler, proxy);
  if (method == "echo") return std::make_shared<EchoTransform>(scheduler, proxy);
  if (method == "sleep") return std::make_shared<SleepTransform>(scheduler, proxy);
  if (method == "throw") return std::make_shared<ThrowTransform>(scheduler, proxy);
  if (method == "crash") return std::make_shared<CrashTransform>(scheduler, proxy);
  if (method == "block_in_hdf5") return std::make_shared<BlockInHdf5Transform>(scheduler, proxy);
  ORVO_RUNTIME_ERROR("Unknown transform" + method);
}

}  // namespace vexa::common::testing
