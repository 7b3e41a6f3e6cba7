/*
 * Checks how previews of stored images are made, kept and dropped. Each test stores PNGs it builds
 * itself through store_in_folder, asks preview_for_image or the page resources for them, then
 * inspects the JPEG or PNG bytes and the files in the previews folder under the app's cache
 * directory. The png, jpeg_size and png_size helpers let the tests write pictures of any size
 * without an encoder and read back the size a preview got. Deletion, clearing and
 * remove_other_recipes are checked against what is left in that folder. A last test, with no
 * fixture, checks that a one-thread WorkerPool runs jobs waiting behind a busy one in the order it
 * was built with.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/worker_pool.hpp"
#include "framework/path_resolver.hpp"
#include "images/image_file_resource.hpp"
#include "images/image_previews.hpp"
#include "images_test_support.hpp"

namespace vardelle::testing {
namespace {

using Previews = ImageStoreTest;

// A PNG without compression (stored deflate blocks), enough for the decoder.
std::string png(int width, int height, bool alpha, std::uint8_t shade) {
  // Builds, once for all calls, the 256-entry table PNG chunk checksums are computed from; each
  // entry is the byte n run through eight shift-and-xor steps.
  static const auto crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  // Four bytes, most significant first, the order PNG uses for lengths, sizes and checksums.
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // A chunk is its data length, then type and data, then a CRC over type and data only; the length
  // does not count the type, so the empty IEND chunk gets length 0.
  const auto chunk = [&](std::string_view type, const std::string& data) {
    std::string body = std::string(type) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc ^ 0xFFFFFFFFu);
  };
  const int channels = alpha ? 4 : 3;
  std::string raw;
  // Each row starts with filter byte 0 and then its pixels: red is the shade, green and blue are x
  // and y cut to a byte, and alpha, when asked for, is opaque on even columns and half on odd
  // ones, so a picture wider than one pixel really has transparency.
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      raw += char(shade);
      raw += char(x & 0xFF);
      raw += char(y & 0xFF);
      if (alpha) raw += char(x % 2 ? 0x80 : 0xFF);
    }
  }
  std::string zlib = "\x78\x01";
  // Stored deflate blocks hold at most 65535 bytes each, and the at == 0 test still makes one
  // block for empty data. For 960 by 720 without alpha a row is 1 + 960 * 3 = 2881 bytes,
  // 2,074,320 in all, so 31 full blocks and a last one of 42,735.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // Block header: the final-block bit on the last block only, then LEN little-endian and its
    // ones' complement NLEN, as deflate requires of stored blocks.
    zlib += char(at + n >= raw.size() ? 1 : 0);
    zlib += char(n & 0xFF);
    zlib += char(n >> 8);
    zlib += char(~n & 0xFF);
    zlib += char((~n >> 8) & 0xFF);
    zlib += raw.substr(at, n);
  }
  // The Adler-32 sum of the uncompressed data closes the zlib stream, written big-endian with b in
  // the high half.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  zlib += be32((b << 16) | a);
  // IHDR: width, height, bit depth 8, color type 6 (RGBA) or 2 (RGB), then compression, filter and
  // interlace all 0.
  const std::string header = be32(width) + be32(height) + std::string{8, char(alpha ? 6 : 2), 0, 0, 0};
  (void)channels;
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
         chunk("IEND", "");
}

// The size a JPEG's frame header gives.
std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& bytes) {
  // Walks the segments after the two-byte start marker: each begins with 0xFF and a marker, then a
  // length that counts itself but not the marker, so the next segment starts 2 + length further
  // on. Only the C0 and C2 frame headers are recognised; a byte other than 0xFF where a segment
  // should start, or running short of data, answers {0, 0}. The i + 9 bound keeps bytes[i + 8] in
  // range.
  for (std::size_t i = 2; i + 9 < bytes.size();) {
    if (bytes[i] != 0xFF) return {0, 0};
    const int marker = bytes[i + 1];
    const std::size_t length = (bytes[i + 2] << 8) | bytes[i + 3];
    if (marker == 0xC0 || marker == 0xC2) {
      // The frame header holds precision at i + 4, then height, then width; the pair answered puts
      // width first.
      return {(bytes[i + 7] << 8) | bytes[i + 8], (bytes[i + 5] << 8) | bytes[i + 6]};
    }
    i += 2 + length;
  }
  return {0, 0};
}

std::pair<int, int> png_size(const std::vector<std::uint8_t>& bytes) {
  const auto be = [&](std::size_t at) {
    return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  };
  // Width and height sit at offsets 16 and 20, after eight signature bytes, four of IHDR length
  // and four of its type.
  return {be(16), be(20)};
}

std::vector<std::filesystem::path> preview_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error_code form turns a missing folder into an empty list instead of an exception, which
  // the checks after the folder is removed rely on.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// Bytes as a string, so expectations can compare and print them.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(Previews, AreMadeOnceInTheCacheFolderAtTwiceTheCardSize) {
  auto record = store_in_folder(
      {{"dataUrl", data_url("image/png", png(960, 720, false, 40))}, {"source", "generated"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  // The previews folder is named previews under the app cache directory, which the fixture places
  // inside its own home.
  const auto folder = preview_folder(app.handle).value();
  EXPECT_EQ(folder, app.handle.path().app_cache_dir().value() / "previews");
  EXPECT_TRUE(folder.string().starts_with((test_home() / "cache").string())) << folder;

  auto first = preview_for_image(app.handle, record->id);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_TRUE(first->made);
  EXPECT_EQ(first->media_type, "image/jpeg");
  // 960 by 720 is scaled so its short side is 320: 960 * 320 / 720 = 426.67, which comes out as
  // 427.
  EXPECT_EQ(jpeg_size(first->bytes), std::make_pair(427, 320));
  const auto files = preview_files(folder);
  ASSERT_EQ(files.size(), 1u);

  // The second request reads the kept file: a marker written into it comes back.
  write_file(files[0], "\xff\xd8 kept preview");
  auto second = preview_for_image(app.handle, record->id);
  ASSERT_TRUE(second.has_value());
  // made is false here and the marker comes back, so the answer came from the kept file and no new
  // preview was written.
  EXPECT_FALSE(second->made);
  EXPECT_EQ(text(second->bytes), "\xff\xd8 kept preview");
  EXPECT_EQ(preview_files(folder).size(), 1u);
}

TEST_F(Previews, KeepTheShortSideACardShowsAndAtMostTheMiddleOfALongSide) {
  struct Case {
    std::string name;
    int width, height;
    bool alpha;
    std::pair<int, int> preview;
  };
  // The cases expect a short side above 320 to be scaled down to 320 and a smaller one left, then
  // a long side above 1280 to keep only its middle 1280. 4000 by 1000 scales by 0.32 to exactly
  // 1280 by 320; 20000 by 1000 scales to 6400 by 320 and is then cut; 20000 by 100 is only cut.
  for (const Case& c : std::vector<Case>{
           {"small picture, kept as it is", 300, 200, false, {300, 200}},
           {"square photo", 2000, 2000, false, {320, 320}},
           {"landscape photo", 960, 720, false, {427, 320}},
           {"four to one, scaled whole", 4000, 1000, false, {1280, 320}},
           {"wide panorama, scaled then cut", 20000, 1000, false, {1280, 320}},
           {"thin panorama, only cut", 20000, 100, false, {1280, 100}},
           {"tall strip, only cut", 100, 20000, false, {100, 1280}},
           {"thin panorama with transparency", 6000, 50, true, {1280, 50}},
       }) {
    auto record = store_in_folder(
        {{"dataUrl", data_url("image/png", png(c.width, c.height, c.alpha, 90))}, {"source", "generated"}});
    ASSERT_TRUE(record.has_value()) << c.name << ": " << record.error();
    auto preview = preview_for_image(app.handle, record->id);
    ASSERT_TRUE(preview.has_value()) << c.name << ": " << preview.error().message;
    // A picture with transparency gets a PNG preview and any other a JPEG, so its size is read
    // with the matching helper.
    EXPECT_EQ(preview->media_type, c.alpha ? "image/png" : "image/jpeg") << c.name;
    EXPECT_EQ(c.alpha ? png_size(preview->bytes) : jpeg_size(preview->bytes), c.preview) << c.name;
  }
}

TEST_F(Previews, ARewrittenFileGetsANewPreviewAndTheOldOneGoes) {
  auto record = store_in_folder(
      {{"dataUrl", data_url("image/png", png(400, 400, false, 10))}, {"source", "generated"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  const auto folder = preview_folder(app.handle).value();
  ASSERT_TRUE(preview_for_image(app.handle, record->id).has_value());
  const auto before = preview_files(folder);
  ASSERT_EQ(before.size(), 1u);

  // Same path, new content (with transparency, and small enough to keep its size).
  write_file(record->file_path, png(200, 100, true, 99));
  // Moves the modification time five seconds ahead and leaves the access time alone (UTIME_OMIT),
  // so the file differs in time as well as content from when its first preview was made.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, record->file_path.c_str(), later, 0), 0);
  auto remade = preview_for_image(app.handle, record->id);
  ASSERT_TRUE(remade.has_value()) << remade.error().message;
  EXPECT_TRUE(remade->made);
  EXPECT_EQ(remade->media_type, "image/png");
  EXPECT_EQ(png_size(remade->bytes), std::make_pair(200, 100));
  const auto after = preview_files(folder);
  ASSERT_EQ(after.size(), 1u);
  // The single preview left sits at a new path: the old file was removed, not overwritten.
  EXPECT_NE(after[0], before[0]);
}

TEST_F(Previews, ADeletedCacheFolderIsMadeAgain) {
  auto record =
      store_in_folder({{"dataUrl", data_url("image/png", png(64, 48, false, 0))}, {"source", "upload"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  const auto folder = preview_folder(app.handle).value();
  ASSERT_TRUE(preview_for_image(app.handle, record->id).has_value());
  // Removes the whole cache directory, previews folder included, so the next request has to make
  // the folder again before writing.
  std::filesystem::remove_all(app.handle.path().app_cache_dir().value());
  auto again = preview_for_image(app.handle, record->id);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_TRUE(again->made);
  // 64 by 48 is below the 320 short side, so the preview keeps the picture's size.
  EXPECT_EQ(jpeg_size(again->bytes), std::make_pair(64, 48));
  EXPECT_EQ(preview_files(folder).size(), 1u);
}

TEST_F(Previews, FilesThatAreNoPictureGiveAClearErrorAndNothingIsKept) {
  std::string broken = png(50, 50, false, 7);
  broken[broken.size() - 30] ^= 0x55;  // inside the image data: its checksum no longer holds
  std::filesystem::create_directories(folder);
  const auto folder_of_previews = preview_folder(app.handle).value();
  struct Case {
    std::string name, bytes, message_start;
  };
  // A .png name is handed to the decoder and fails there; a name with no extension gets the
  // unknown-format message instead.
  for (const Case& c : std::vector<Case>{
           {"garbage.png", "not a picture at all", " could not be read: "},
           {"broken.png", broken, " could not be read: "},
           {"empty.png", "", " could not be read: "},
           {"garbage", "not a picture at all", " is not a picture in a known format"},
       }) {
    write_file(folder / c.name, c.bytes);
    const std::string path = (folder / c.name).string();
    // Called with the previews folder, a name and the path, with no image row behind them.
    auto preview = preview_for_file(folder_of_previews, c.name, path);
    ASSERT_FALSE(preview.has_value()) << c.name;
    EXPECT_EQ(preview.error().kind, PreviewError::Kind::Unreadable) << c.name;
    EXPECT_TRUE(preview.error().message.starts_with("the image " + path + c.message_start))
        << preview.error().message;
  }
  // No failed decode leaves a file in the previews folder.
  EXPECT_TRUE(preview_files(folder_of_previews).empty());
}

TEST_F(Previews, ThePageGetsTheImageOrAStatusWithTheReason) {
  auto good =
      store_in_folder({{"dataUrl", data_url("image/png", png(30, 20, false, 1))}, {"source", "upload"}});
  auto gone =
      store_in_folder({{"dataUrl", data_url("image/png", png(31, 20, false, 2))}, {"source", "upload"}});
  auto junk = store_in_folder({{"dataUrl", data_url("image/png", "junk")}, {"source", "upload"}});
  // Built with an explicit length because the RIFF size field holds NUL bytes that would end a C
  // string early.
  const std::string webp_bytes = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + "rest";
  auto webp = store_in_folder({{"dataUrl", data_url("image/webp", webp_bytes)}, {"source", "upload"}});
  ASSERT_TRUE(good && gone && junk && webp);
  // Only the file goes and its row stays, which makes this a 404 naming the path rather than an
  // unknown id.
  std::filesystem::remove(gone->file_path);

  struct Case {
    std::string id;
    unsigned status;
    std::string type;
    std::string body;  // how it starts, or empty to skip
  };
  // The WebP is answered as its stored bytes, not as a JPEG preview, so its body starts with
  // webp_bytes; a file that cannot be decoded answers 422.
  for (const Case& c : std::vector<Case>{
           {good->id, 200, "image/jpeg", ""},
           {webp->id, 200, "image/webp", webp_bytes},
           {gone->id, 404, "text/plain; charset=utf-8", "image not found: " + gone->file_path},
           {"no-such-id", 404, "text/plain; charset=utf-8", "no stored image has the id no-such-id"},
           {junk->id, 422, "text/plain; charset=utf-8",
            "the image " + junk->file_path + " could not be read: "},
       }) {
    const fw::PageResource resource = preview_resource(app.handle, c.id);
    EXPECT_EQ(resource.status, c.status) << c.id;
    EXPECT_EQ(resource.content_type, c.type) << c.id;
    EXPECT_TRUE(text(resource.body).starts_with(c.body)) << c.id << ": " << text(resource.body);
  }
}

TEST_F(Previews, ThePageGetsAStoredFileByIdOrAStatusWithTheReason) {
  const std::string picture = png(30, 20, false, 3);
  auto good = store_in_folder({{"dataUrl", data_url("image/png", picture)}, {"source", "upload"}});
  auto gone =
      store_in_folder({{"dataUrl", data_url("image/png", png(31, 20, false, 4))}, {"source", "upload"}});
  ASSERT_TRUE(good && gone);
  std::filesystem::remove(gone->file_path);
  struct Case {
    std::string id;
    unsigned status;
    std::string type;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {good->id, 200, "image/png", picture},
           {gone->id, 404, "text/plain; charset=utf-8", "image not found: " + gone->file_path},
           {"no-such-id", 404, "text/plain; charset=utf-8", "no stored image has the id no-such-id"},
       }) {
    // image_file_resource answers the stored file unchanged, so the body must equal the PNG that
    // was stored.
    const fw::PageResource resource = image_file_resource(app.handle, c.id);
    EXPECT_EQ(resource.status, c.status) << c.id;
    EXPECT_EQ(resource.content_type, c.type) << c.id;
    EXPECT_EQ(text(resource.body), c.body) << c.id;
  }
}

TEST_F(Previews, GoWithTheirPicturesOnDeletionAndClearing) {
  std::vector<ImageRecord> records;
  // Six pictures, each with its preview made, so the folder holds six files before any deletion.
  for (std::uint8_t shade : {11, 22, 33, 44, 55, 66}) {
    auto record = store_in_folder(
        {{"dataUrl", data_url("image/png", png(80, 60, false, shade))}, {"source", "generated"}});
    ASSERT_TRUE(record.has_value()) << record.error();
    ASSERT_TRUE(preview_for_image(app.handle, record->id).has_value());
    records.push_back(*record);
  }
  const auto folder = preview_folder(app.handle).value();
  ASSERT_EQ(preview_files(folder).size(), 6u);

  // Deleted by the page, one at a time (once with its file already gone by
  // hand) and a batch at once: their previews go, the others stay and are
  // still read from the cache.
  ASSERT_TRUE(delete_image(app.handle, records[0].id).has_value());
  // Its file is removed by hand first; deleting the row must still remove its preview.
  std::filesystem::remove(records[1].file_path);
  ASSERT_TRUE(delete_image(app.handle, records[1].id).has_value());
  // An unknown id deletes nothing and is not an error, alone here or inside the batch below.
  ASSERT_TRUE(delete_image(app.handle, "no-such-id").has_value());
  const std::vector<std::string> batch{records[2].id, "no-such-id", records[3].id};
  ASSERT_TRUE(delete_images(app.handle, batch).has_value());
  EXPECT_EQ(preview_files(folder).size(), 2u);
  // The two untouched images are still answered from their kept previews.
  for (std::size_t i : {4u, 5u}) {
    auto kept = preview_for_image(app.handle, records[i].id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->made) << i;
  }

  ASSERT_TRUE(clear_images(app.handle).has_value());
  EXPECT_TRUE(preview_files(folder).empty());
  // Clearing removes the previews folder itself, not just the files in it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Previews, AStartRemovesWhatOtherRecipesLeft) {
  auto record =
      store_in_folder({{"dataUrl", data_url("image/png", png(90, 70, false, 5))}, {"source", "generated"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(preview_for_image(app.handle, record->id).has_value());
  const auto folder = preview_folder(app.handle).value();
  const auto current = preview_files(folder);
  ASSERT_EQ(current.size(), 1u);
  // An earlier recipe's folder, the flat layout of before recipe folders, a stray file.
  for (const char* left : {"recipe-1/ab/abcdef-0123", "recipe-1/cd/cdef01-4567", "3f/3f0011-89ab", "stray"}) {
    // Plants a file in an older recipe's subfolder, files in the flat two-letter layout and a
    // stray file, all beside the current preview.
    std::filesystem::create_directories((folder / left).parent_path());
    write_file(folder / left, "\xff\xd8 old");
  }
  ASSERT_EQ(preview_files(folder).size(), 5u);

  // Only the current preview remains, and it is still served without being remade.
  remove_other_recipes(folder);
  EXPECT_EQ(preview_files(folder), current);
  auto again = preview_for_image(app.handle, record->id);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->made);
  remove_other_recipes(folder / "missing");  // a cache never made: nothing to do
}

// The jobs posted while the pool's one thread is busy, in the order they ran.
std::vector<int> order_run(fw::WorkerPool::Order pool_order) {
  // A pool lives as long as the process, as its threads do: it is never destroyed.
  fw::WorkerPool& pool = *new fw::WorkerPool(1, pool_order);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  bool busy = false;
  std::vector<int> order;
  // The first job takes the pool's only thread and waits for release, so the next three jobs queue
  // behind it.
  pool.post([&] {
    std::unique_lock lock(mutex);
    busy = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    // Jobs are posted only once the first job is known to be running; after 30 seconds without
    // that an empty list is answered, which fails the comparison.
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return busy; })) return {};
  }
  for (int job = 1; job <= 3; ++job) {
    // job is copied into each closure so every job records its own number.
    pool.post([&, job] {
      std::lock_guard lock(mutex);
      order.push_back(job);
      changed.notify_all();
    });
  }
  {
    // release is set under the mutex so the waiting job cannot miss it between checking and
    // waiting.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  std::unique_lock lock(mutex);
  // Waits for all three jobs; each notifies after recording itself.
  changed.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 3; });
  return order;
}

TEST(WorkerPool, TakesTheWaitingJobsInItsOrder) {
  // NewestFirst takes the last posted waiting job first, Arrival the earliest.
  EXPECT_EQ(order_run(fw::WorkerPool::Order::NewestFirst), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(order_run(fw::WorkerPool::Order::Arrival), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace vardelle::testing
