/*
 * Tests the HDF5 archives that carry inputs and outputs as file images in memory, and the pools
 * that keep such memory for the next request. An output archive collects datasets and finishes
 * into an image; an input archive opens an image, or a file where it lies, and its copies share
 * one open file. Failures carry a code: 2 for writing, 3 for bytes that do not open, 4 for a
 * dataset that does not fit the question. The pools are shared by the whole process, so the tests
 * that rely on their content empty them first.
 */
#include <hdf5_hl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <iterator>
#include <thread>
#include <type_traits>

#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/common/bulkdata/positioned_read.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/transform.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common::bulkdata;
using vexa::common::testing::TempDir;

// A handler for std::runtime_error lets archive failures pass. Failing to write a dump is a
// runtime_error, so callers can tell the two apart.
static_assert(!std::is_base_of_v<std::runtime_error, Hdf5ArchiveException>);

// A small finished file with three labels and a 2 by 6 table of doubles. The tests below repeat
// these names, shapes and values, so a change here has to be followed there.
std::vector<char> sample_image() {
  Hdf5OArchive oa;
  const std::vector<std::uint32_t> labels{7, 8, 9};
  const hsize_t label_dims[1] = {labels.size()};
  oa.make_dataset("element_scope", 1, label_dims, H5T_NATIVE_UINT32, labels.data());
  const std::vector<double> stress(12, 1.25);
  const hsize_t stress_dims[2] = {2, 6};
  oa.make_dataset("stress", 2, stress_dims, H5T_NATIVE_DOUBLE, stress.data());
  return oa.finish();
}

// Turns the outcome of an action into a number: the code of the archive exception, or 0 if nothing
// was thrown. Other exceptions pass through and fail the test, so they cannot be taken for a code.
int archive_code(const std::function<void()>& action) {
  try {
    action();
  } catch (const Hdf5ArchiveException& e) {
    return e.code();
  }
  return 0;
}

TEST(Hdf5Archives, ImageRoundTripKeepsDatasetsShapesAndValues) {
  const Hdf5IArchive archive(sample_image());
  hsize_t dims[2] = {0, 0};
  archive.get_dims("stress", 2, dims);
  EXPECT_EQ(dims[0], 2u);
  EXPECT_EQ(dims[1], 6u);
  archive.get_dims("element_scope", 1, dims);
  EXPECT_EQ(dims[0], 3u);
  std::vector<std::uint32_t> labels(3);
  {
    // The next call goes to the library directly, so the test has to take the guard itself; the
    // block gives it up before the archive is used again.
    Hdf5CallGuard guard;
    ASSERT_GE(H5LTread_dataset(archive.file_id(), "element_scope", H5T_NATIVE_UINT32, labels.data()), 0);
  }
  EXPECT_EQ(labels, (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_EQ(vexa::common::testing::read_doubles(archive, "stress"), std::vector<double>(12, 1.25));
}

TEST(Hdf5Archives, CopiesShareTheOpenFileAndOutliveTheOriginal) {
  std::optional<Hdf5IArchive> copy;
  {
    const Hdf5IArchive original(sample_image());
    copy.emplace(original);
    // Equal ids mean that the copy holds the same open file and did not open the image a second
    // time. The original ends with this block, so the read below works only if the file stays open
    // for the copy.
    EXPECT_EQ(copy->file_id(), original.file_id());
  }
  hsize_t n = 0;
  copy->get_dims("element_scope", 1, &n);
  EXPECT_EQ(n, 3u);
}

TEST(Hdf5Archives, GetDimsRejectsMissingDatasetsAndOtherRanksWithoutOverrun) {
  const Hdf5IArchive archive(sample_image());
  struct Row {
    const char* name;
    int rank;
  };
  // The table has rank 2 and the label list rank 1, so the rows ask for one rank too few and one
  // too many, besides a name that is not in the file.
  for (const Row row : {Row{"nothing", 1}, Row{"stress", 1}, Row{"element_scope", 2},
                        Row{"stress", 3}, Row{"", 1}}) {
    SCOPED_TRACE(std::string(row.name) + " rank " + std::to_string(row.rank));
    // No row asks for more than three extents, so the fourth entry lies past the room of every
    // call and has to keep its 11.
    hsize_t dims[4] = {11, 11, 11, 11};
    try {
      archive.get_dims(row.name, row.rank, dims);
      ADD_FAILURE() << "no exception";
    } catch (const Hdf5ArchiveException& e) {
      EXPECT_EQ(e.code(), 4);
      EXPECT_EQ(e.dataset(), row.name);
      EXPECT_NE(std::string(e.what()).find(std::string("'") + row.name + "'"), std::string::npos);
    }
    EXPECT_EQ(dims[3], 11u);
  }
}

TEST(Hdf5Archives, BytesThatAreNoHdf5ImageFailWithCode3) {
  const std::vector<char> valid = sample_image();
  std::vector<char> noise(4096);
  // A fixed pattern instead of random bytes, so that a failure repeats; 131 and 251 share no
  // factor, so it runs through 251 values before it starts over.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 % 251);
  std::vector<char> wrong_magic = valid;
  // Byte 1 is the H of the signature that opens an HDF5 file; everything else in the image stays
  // valid.
  wrong_magic[1] = 'X';
  const std::vector<std::pair<const char*, std::vector<char>>> rows{
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"noise", noise},
      {"first bytes only", std::vector<char>(valid.begin(), valid.begin() + 16)},
      {"wrong signature", wrong_magic},
  };
  for (const auto& [label, bytes] : rows) {
    SCOPED_TRACE(label);
    // The bytes are captured by name with an initialiser because a lambda cannot capture a
    // structured binding directly before C++20.
    EXPECT_EQ(archive_code([&, bytes = bytes] { Hdf5IArchive archive(bytes); }), 3);
  }
}

// The worker opens its inputs where they lie: such an archive must read,
// dump and refuse bytes as the image of the same file does.
TEST(Hdf5Archives, AnArchiveOpenedFromAFileReadsAndDumpsAsItsImage) {
  TempDir dir;
  const std::vector<char> image = sample_image();
  vexa::common::testing::write_file(dir.file("input.h5"), image);
  const Hdf5IArchive archive = Hdf5IArchive::open_file(dir.file("input.h5"));
  hsize_t dims[2] = {0, 0};
  archive.get_dims("stress", 2, dims);
  EXPECT_EQ(dims[0], 2u);
  EXPECT_EQ(vexa::common::testing::read_doubles(archive, "stress"), std::vector<double>(12, 1.25));
  // An archive opened from a file keeps no image in memory, so the stored bytes checked next have
  // to come from the file.
  EXPECT_TRUE(archive.image().empty());
  ASSERT_EQ(archive.stored_bytes(), image.size());
  // One byte longer than the read, so that a write past the 8 bytes asked for would change the
  // last one.
  std::vector<char> head(9, 'u');
  ASSERT_TRUE(archive.read_stored(0, 8, head.data()));
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 8, image.begin()));
  EXPECT_EQ(head[8], 'u');
  // Only 4 bytes are left at this offset; a read that cannot be filled is refused as a whole.
  EXPECT_FALSE(archive.read_stored(image.size() - 4, 8, head.data()));
  EXPECT_TRUE(archive.still_whole());
  archive.dump_to_file(dir.file("dump.h5"));
  std::ifstream in(dir.file("dump.h5"), std::ios::binary);
  EXPECT_EQ((std::vector<char>{std::istreambuf_iterator<char>(in), {}}), image);

  std::vector<char> wrong_magic = image;
  wrong_magic[1] = 'X';
  const std::vector<std::pair<const char*, std::vector<char>>> rows{
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"first bytes only", std::vector<char>(image.begin(), image.begin() + 16)},
      {"wrong signature", wrong_magic},
  };
  for (const auto& [label, bytes] : rows) {
    SCOPED_TRACE(label);
    vexa::common::testing::write_file(dir.file("bad.h5"), bytes);
    EXPECT_EQ(archive_code([&] { Hdf5IArchive::open_file(dir.file("bad.h5")); }), 3);
  }
}

TEST(Hdf5Archives, DumpToFileWritesTheImageUnchangedAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::vector<char> image = sample_image();
  const Hdf5IArchive archive(image);
  archive.dump_to_file(dir.file("dump.h5"));
  std::ifstream in(dir.file("dump.h5"), std::ios::binary);
  const std::vector<char> written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written, image);
  // Counting the entries finds a leftover under any name: the dump itself must be the only one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1);

  // The parent folders do not exist. The error has to name the path the caller gave, so that the
  // message is of use.
  const std::string unreachable = dir.file("no/such/folder/dump.h5");
  try {
    archive.dump_to_file(unreachable);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(unreachable), std::string::npos);
  }
}

TEST(Hdf5Archives, OutputArchiveFailuresThrowCode2) {
  {
    Hdf5OArchive oa;
    const double one = 1;
    const hsize_t dims[1] = {1};
    oa.make_dataset("x", 1, dims, H5T_NATIVE_DOUBLE, &one);
    // HDF5 refuses a second object under a name already in use, which makes this an easy way to
    // provoke a failed write.
    EXPECT_EQ(archive_code([&] { oa.make_dataset("x", 1, dims, H5T_NATIVE_DOUBLE, &one); }), 2);
    // A writer that swallowed the failure still cannot finish successfully.
    EXPECT_EQ(archive_code([&] { oa.finish(); }), 2);
  }
  {
    Hdf5OArchive oa;
    oa.finish();
    EXPECT_TRUE(oa.finished());
    // Finishing twice is a mistake of the caller and no failure of the library, so it is a
    // logic_error without an archive code. The first finish also shows that an archive without
    // datasets can be finished.
    EXPECT_THROW(oa.finish(), std::logic_error);
  }
}

TEST(Hdf5Archives, FinishedImageIsTheLibrarysOwnImageOfTheFile) {
  // The image handed out is the memory the file was written into; it must
  // equal, byte for byte, the copy the library itself takes of the flushed
  // file, however much room was reserved: none, too little (the file moves
  // while it grows) or enough.
  const std::vector<double> values(300000, 0.5);
  const std::vector<std::uint32_t> labels(100001, 7);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1000}, std::size_t{8} << 20}) {
    SCOPED_TRACE(room);
    Hdf5OArchive oa;
    if (room > 0) oa.reserve(room);
    const hsize_t value_dims[2] = {values.size() / 6, 6};
    oa.make_dataset("stress", 2, value_dims, H5T_NATIVE_DOUBLE, values.data());
    const hsize_t label_dims[1] = {labels.size()};
    oa.make_dataset("element_scope", 1, label_dims, H5T_NATIVE_UINT32, labels.data());
    std::vector<char> library_copy;
    {
      Hdf5CallGuard guard;
      // The library may still hold parts of the file in its caches; the flush brings them into the
      // image before it is copied.
      ASSERT_GE(H5Fflush(oa.file_id(), H5F_SCOPE_GLOBAL), 0);
      // Called without a buffer, the function only returns the size, which the second call then
      // needs for its room.
      const ssize_t size = H5Fget_file_image(oa.file_id(), nullptr, 0);
      ASSERT_GT(size, 0);
      library_copy.resize(static_cast<std::size_t>(size));
      ASSERT_EQ(H5Fget_file_image(oa.file_id(), library_copy.data(), library_copy.size()), size);
    }
    const std::vector<char> image = oa.finish();
    EXPECT_TRUE(image == library_copy);
    // Index 299999 is the last value, the one an image cut short would lose, and at() throws if
    // the dataset has fewer.
    EXPECT_EQ(vexa::common::testing::read_doubles(Hdf5IArchive(image), "stress").at(299999), 0.5);
  }
}

TEST(Hdf5Archives, AnOutputWrittenIntoASentImageHoldsNothingOfItsOldBytes) {
  // A sent output's memory, full of other bytes, is taken by the next
  // output given room of its size: the new file must be the same file as
  // one written into fresh memory, with none of the old bytes showing
  // through, and a room of another size must not take it.
  const std::vector<double> values(300000, 0.5);
  const std::vector<std::uint32_t> labels(100001, 7);
  // 6 MiB hold the whole file of about 2.8 MB, so it need not grow out of the memory it was given.
  constexpr std::size_t room = std::size_t{6} << 20;
  const auto write = [&](std::size_t reserved) {
    Hdf5OArchive oa;
    oa.reserve(reserved);
    const hsize_t value_dims[2] = {values.size() / 6, 6};
    oa.make_dataset("stress", 2, value_dims, H5T_NATIVE_DOUBLE, values.data());
    const hsize_t label_dims[1] = {labels.size()};
    oa.make_dataset("element_scope", 1, label_dims, H5T_NATIVE_UINT32, labels.data());
    return oa.finish();
  };
  // Looks for 32 old bytes in a row, since a single 0xAB may turn up by chance. The values
  // written, 0.5 and 7, contain no such run, so a hit can only be old content.
  const auto old_bytes_show = [](const std::vector<char>& image) {
    const std::string run(32, '\xAB');
    return std::search(image.begin(), image.end(), run.begin(), run.end()) != image.end();
  };
  // Makes an image that fills the whole room with 0xAB, as large as the room the next output asks
  // for.
  const auto sent = [&] {
    std::vector<char> image;
    image.reserve(room);
    image.assign(room, '\xAB');
    return image;
  };
  // With the pool empty the first output has to use new memory, which makes it the reference for
  // the later ones.
  recycled_output_images().release_all();
  const std::vector<char> fresh = write(room);
  ASSERT_FALSE(old_bytes_show(fresh));

  std::vector<char> old = sent();
  // Noted before the move, as the vector gives its memory away there. Moving keeps the address, so
  // finding it again proves the reuse.
  const char* const old_memory = old.data();
  recycled_output_images().give(std::move(old));
  const std::vector<char> reused = write(room);
  EXPECT_EQ(reused.data(), old_memory);
  EXPECT_EQ(reused.size(), fresh.size());
  EXPECT_FALSE(old_bytes_show(reused));
  EXPECT_EQ(vexa::common::testing::read_doubles(Hdf5IArchive(reused), "stress").at(299999), 0.5);

  recycled_output_images().give(sent());
  const std::vector<char> elsewhere = write(room + 4096);
  EXPECT_EQ(elsewhere.size(), fresh.size());
  EXPECT_FALSE(old_bytes_show(elsewhere));
  EXPECT_EQ(recycled_output_images().kept(), 0u);  // another size: given up, not kept
}

TEST(Hdf5Archives, ArchiveCallsOfEightThreadsNeverOverlap) {
  // The counters belong to the process, so calls of earlier tests are cleared before the threads
  // start.
  detail::reset_hdf5_call_stats();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // An exception that left a thread's function would end the whole process, so each one is
        // caught and counted as a failure.
        try {
          Hdf5OArchive oa;
          // The value depends on the thread and the round, so content from another thread's
          // archive would mostly show in the check below.
          const std::vector<double> values(100, t + i);
          const hsize_t dims[1] = {values.size()};
          oa.make_dataset("values", 1, dims, H5T_NATIVE_DOUBLE, values.data());
          const Hdf5IArchive archive(oa.finish());
          const Hdf5IArchive copy = archive;
          hsize_t n = 0;
          copy.get_dims("values", 1, &n);
          if (n != 100 || vexa::common::testing::read_doubles(copy, "values").at(99) != t + i)
            ++failures;
        } catch (...) {
          ++failures;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  const auto stats = detail::hdf5_call_stats();
  EXPECT_EQ(stats.peak_concurrent, 1);
  // Eight threads with 25 rounds of at least 5 guarded calls make 1000. Without this floor the
  // peak of 1 would say little, as calls that bypass the guard are not counted.
  EXPECT_GE(stats.guarded, 8u * 25u * 5u);
}

// --- buffers kept from one request for the next -----------------------------

/// Buffers of a size and a name; the names released so far are noted.
struct Named {
  std::size_t bytes;
  char name;
};
// Global because the trait functions are static and have no object to write to; the test clears it
// before use.
std::string released_names;
// Tells the pool how to size a buffer and how to free it; freeing only notes the name, so the
// order can be checked.
struct NamedTraits {
  static std::size_t bytes(const Named& buffer) { return buffer.bytes; }
  static void release(Named& buffer) { released_names += buffer.name; }
};

TEST(RecycledBuffers, HandsOutExactSizesAndFreesEverythingOnAnotherSize) {
  released_names.clear();
  // Room for two buffers, which makes the third one given below surplus.
  RecycledBuffers<Named, NamedTraits> kept(2);
  EXPECT_FALSE(kept.take(10).has_value());
  kept.give({10, 'a'});
  kept.give({20, 'b'});
  kept.give({10, 'c'});  // no room: freed at once
  EXPECT_EQ(released_names, "c");
  // Taking hands the buffer to the caller without releasing it, so neither this one nor the next
  // adds its name to the list.
  EXPECT_EQ(kept.take(20)->name, 'b');
  EXPECT_EQ(kept.take(10)->name, 'a');
  EXPECT_EQ(kept.kept(), 0u);

  // A size none has: the requests changed, and nothing stays kept beside them.
  kept.give({10, 'a'});
  kept.give({20, 'b'});
  EXPECT_FALSE(kept.take(15).has_value());
  // The c is from the first part; a and b follow in the order they were given. Had the earlier
  // takes released anything, more names would stand here.
  EXPECT_EQ(released_names, "cab");
  EXPECT_EQ(kept.kept(), 0u);
}

TEST(RecycledBuffers, AnInputIsReadWholeIntoTheImageALargeArchiveGaveBack) {
  TempDir dir;
  // Two large inputs of one size and a third of another, each with its own
  // bytes from the first to the last.
  const std::size_t size = recycled_image_min_bytes + 4096;
  // Marks the first and last byte and fills the rest with a letter of its own for each file, so
  // bytes left from another input can be told from those just read.
  const auto write = [&](const std::string& name, std::size_t bytes, char fill) {
    std::vector<char> data(bytes, fill);
    data.front() = 'F';
    data.back() = 'L';
    std::ofstream(dir.file(name), std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
    return vexa::common::worker::path_to_file_uri(dir.file(name));
  };
  const std::string first = write("first.bin", size, 'x');
  const std::string second = write("second.bin", size, 'y');
  const std::string other = write("other.bin", size + 1, 'z');

  recycled_images().release_all();
  std::vector<char> image = vexa::common::worker::read_file_uri(first);
  const char* const pages = image.data();
  recycled_images().give(std::move(image));
  const std::vector<char> again = vexa::common::worker::read_file_uri(second);
  EXPECT_EQ(again.data(), pages);  // the kept pages, not new ones
  ASSERT_EQ(again.size(), size);
  EXPECT_EQ(again.front(), 'F');
  EXPECT_EQ(again.back(), 'L');
  // All bytes but the two end marks must be y; an x left from the first file would lower the
  // count.
  EXPECT_EQ(std::count(again.begin(), again.end(), 'y'), static_cast<std::ptrdiff_t>(size - 2));

  // The vector is const and cannot be moved from, so the pool gets a copy of it.
  recycled_images().give(std::vector<char>(again));
  // One byte longer than the kept image: exact sizes only, so the read uses new memory and the
  // pool gives up what it had.
  const std::vector<char> longer = vexa::common::worker::read_file_uri(other);
  EXPECT_EQ(longer.size(), size + 1);
  EXPECT_EQ(longer.back(), 'L');
  EXPECT_EQ(recycled_images().kept(), 0u);
}

// An input of several tens of megabytes is read in parts on several
// threads: each byte must land where the file holds it, across the parts'
// seams and in the odd tail, and an empty file reads as no bytes.
TEST(RecycledBuffers, ALargeInputReadInPartsHoldsEveryByteWhereTheFileHasIt) {
  TempDir dir;
  // 3 * 8 MiB + 4099 = 25169923 bytes, an odd number, so cutting it into parts of even length
  // leaves a remainder.
  const std::size_t size = (std::size_t{3} << 23) + 4099;
  std::vector<char> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The temporary stream is destroyed at the end of this statement, which closes the file and
  // brings all bytes out before it is read.
  std::ofstream(dir.file("large.bin"), std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
  std::ofstream(dir.file("empty.bin"), std::ios::binary).flush();
  recycled_images().release_all();
  const std::vector<char> read =
      vexa::common::worker::read_file_uri(vexa::common::worker::path_to_file_uri(dir.file("large.bin")));
  ASSERT_EQ(read.size(), size);
  EXPECT_TRUE(read == data);
  EXPECT_TRUE(vexa::common::worker::read_file_uri(vexa::common::worker::path_to_file_uri(dir.file("empty.bin")))
                  .empty());
  // A range from an odd offset, in parts as well, and one running past the
  // end, which reports the early end and writes nothing beyond its room.
  const int fd = ::open(dir.file("large.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The range stops 77 bytes before the end of the file, so a read that ran on would find data to
  // write over the extra byte.
  const std::size_t offset = 12345, bytes = size - offset - 77;
  std::vector<char> range(bytes + 1, 'u');
  // Here -1 means that the whole range was read, and 0 in the check below that the file ended
  // first.
  EXPECT_EQ(read_range(fd, range.data(), bytes, offset), -1);
  EXPECT_TRUE(std::equal(range.begin(), range.end() - 1, data.begin() + offset));
  EXPECT_EQ(range.back(), 'u');
  // From size - 50 only 50 of the 100 bytes asked for exist; the 101st element lies outside the
  // room given to the call.
  std::vector<char> past(101, 'u');
  EXPECT_EQ(read_range(fd, past.data(), 100, size - 50), 0);
  EXPECT_EQ(past.back(), 'u');
  ::close(fd);
  recycled_images().release_all();
}

TEST(RecycledBuffers, AnArchiveGivesBackOnlyALargeImageWhenItsLastCopyGoes) {
  recycled_images().release_all();
  { const Hdf5IArchive small(sample_image()); }
  // The sample image is below the limit for large images, so its memory is freed and not kept.
  EXPECT_EQ(recycled_images().kept(), 0u);

  std::vector<char> image = sample_image();
  // Padding lifts the small sample over the limit while it remains a readable file.
  const std::size_t padded = recycled_image_min_bytes + 100;
  image.resize(padded, 0);  // bytes past the file's end are never read
  {
    // Held in an optional so that the first owner can be destroyed while the copy lives on.
    std::optional<Hdf5IArchive> archive(std::in_place, std::move(image));
    const Hdf5IArchive copy = *archive;
    archive.reset();
    EXPECT_EQ(recycled_images().kept(), 0u);  // the copy still reads it
    EXPECT_EQ(copy.image().size(), padded);
  }
  // The copy was the last owner and went with the block, and only then did the image reach the
  // pool.
  EXPECT_EQ(recycled_images().kept(), 1u);
  recycled_images().release_all();
}

}  // namespace
