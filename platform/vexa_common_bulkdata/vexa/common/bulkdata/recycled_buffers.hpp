#pragma once
/// Large buffers kept from one request for the next one of the same sizes.
///
/// A request over a large model reads and unpacks hundreds of megabytes into
/// fresh memory, and fresh memory costs a page fault and a zeroed page for
/// every page first touched: on a busy machine more than the work done on
/// it. A worker that answers the same kind of request again asks for the
/// same sizes again, so released buffers are kept and handed out once more.

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vexa::common::bulkdata {

/// Keeps up to `max_kept` released buffers of a `Traits` kind:
/// `Traits::bytes(buffer)` gives the size a buffer serves and
/// `Traits::release(buffer)` frees it. `take` hands out a kept buffer of
/// exactly the size asked for. A size none of the kept buffers has means the
/// requests have changed: every kept buffer is freed first, so that kept
/// memory never stands beside the memory of requests of other sizes, and a
/// request's peak stays what it is without keeping. Thread-safe.
template <typename Buffer, typename Traits>
class RecycledBuffers {
 public:
  explicit RecycledBuffers(std::size_t max_kept) : max_kept_(max_kept) { kept_.reserve(max_kept); }
  RecycledBuffers(const RecycledBuffers&) = delete;
  RecycledBuffers& operator=(const RecycledBuffers&) = delete;
  ~RecycledBuffers() { release_all(); }

  /// A kept buffer serving exactly `bytes`, or nothing.
  std::optional<Buffer> take(std::size_t bytes) {
    std::vector<Buffer> stale;
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (Traits::bytes(kept_[i]) != bytes) continue;
        Buffer found = std::move(kept_[i]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
      stale.swap(kept_);
    }
    for (Buffer& buffer : stale) Traits::release(buffer);
    return std::nullopt;
  }

  /// Keeps `buffer` while there is room, else frees it. Never throws, so
  /// that destructors and deallocators may give.
  void give(Buffer buffer) noexcept {
    try {
      const std::lock_guard lock(mutex_);
      // Room was reserved up front: keeping allocates nothing.
      if (kept_.size() < max_kept_) {
        kept_.push_back(std::move(buffer));
        return;
      }
    } catch (...) {
      // The lock failed: the buffer goes back instead of being kept.
    }
    Traits::release(buffer);
  }

  /// Frees every kept buffer.
  void release_all() {
    std::vector<Buffer> stale;
    {
      const std::lock_guard lock(mutex_);
      stale.swap(kept_);
    }
    for (Buffer& buffer : stale) Traits::release(buffer);
  }

  std::size_t kept() const {
    const std::lock_guard lock(mutex_);
    return kept_.size();
  }

 private:
  const std::size_t max_kept_;
  mutable std::mutex mutex_;
  std::vector<Buffer> kept_;
};

/// Archive images: byte vectors that keep their size.
struct ImageBufferTraits {
  static std::size_t bytes(const std::vector<char>& image) { return image.size(); }
  static void release(std::vector<char>& image) { std::vector<char>().swap(image); }
};

/// Images of at least this size are kept for reuse; smaller ones cost
/// little to allocate afresh.
inline constexpr std::size_t recycled_image_min_bytes = std::size_t{2} << 20;

/// The process-wide store of released archive images: archives give their
/// images back when the last copy goes, the input readers take them again.
RecycledBuffers<std::vector<char>, ImageBufferTraits>& recycled_images();

/// Output images, kept by the room they have: a finished output is cut to
/// the file's size, while the room it was written in is what the next
/// output of the same request asks for.
struct OutputImageTraits {
  static std::size_t bytes(const std::vector<char>& image) { return image.capacity(); }
  static void release(std::vector<char>& image) { std::vector<char>().swap(image); }
};

/// The process-wide store of output images that have been sent: an output
/// archive given room of the same size (`Hdf5OArchive::reserve`) writes
/// into one of them, memory first touched already, instead of fresh memory.
RecycledBuffers<std::vector<char>, OutputImageTraits>& recycled_output_images();

}  // namespace vexa::common::bulkdata
