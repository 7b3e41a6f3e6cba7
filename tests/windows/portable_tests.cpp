// The portable code as a Windows program (run under Wine by the test
// command): the file layer, storing and reading pictures, a database under a
// folder with Chinese characters, and the plain rules (data URLs, Base64,
// JSON, UTF-8, the command table) as Windows builds them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "backend/ensure_backend.hpp"
#include "check.hpp"
#include "database/compact_json.hpp"
#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "framework/files.hpp"
#include "framework/path_resolver.hpp"
#include "framework/run_key.hpp"
#include "framework/system.hpp"
#include "framework/testing.hpp"
#include "images/base64.hpp"
#include "images/data_url.hpp"
#include "images/image_commands.hpp"
#include "images/image_files.hpp"
#include "lib/log.hpp"
#include "lib/os_error.hpp"
#include "lib/utf8_text.hpp"

namespace fs = std::filesystem;
using namespace vardelle;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One folder per run, its name in Chinese, removed at the end.
const fs::path& scratch() {
  // Built once on first call. The process id keeps concurrent runs apart, and main() removes the
  // folder and everything under it after all cases.
  static const fs::path folder = [] {
    fs::path made =
        fs::temp_directory_path() / (L"vardelle-测试-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

// create_directories does not fail on an existing folder; each case passes its own name, so cases
// do not share files.
fs::path fresh_folder(const wchar_t* name) {
  const fs::path folder = scratch() / name;
  fs::create_directories(folder);
  return folder;
}

// A PNG signature and 4,096 bytes of every value: line feeds, carriage
// returns and 0x1A (the end of a text-mode read) all appear.
Bytes picture(std::uint8_t salt = 0) {
  // Eight signature bytes plus 4,096 make the 4,104 bytes the size checks expect; salt shifts each
  // value, so picture(1) and picture(2) differ.
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<std::uint8_t>(i + salt));
  return bytes;
}

Bytes read_all(const fs::path& file) {
  // Binary mode, so the bytes compared are the stored bytes with no line-ending translation.
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each REQUIRE ends the calling case if the layer's create, write, sync or close step fails.
void write_with_layer(const fs::path& file, const Bytes& bytes) {
  auto out = fw::WriteFile::create_new(file);
  REQUIRE(out.has_value());
  REQUIRE(out->write_all(bytes).has_value());
  REQUIRE(out->sync().has_value());
  REQUIRE(out->close().has_value());
}

// A Base64 payload behind a PNG data-URL prefix, the form that store_image_from_data_url and
// parse_image_data_url take.
std::string data_url_of(const Bytes& bytes) { return "data:image/png;base64," + base64_encode(bytes); }

std::string text(const fs::path& path) { return fw::path_to_utf8(path); }

}  // namespace

TEST_CASE(file_layer_writes_bytes_unchanged_and_replaces_a_file) {
  const fs::path folder = fresh_folder(L"文件层");
  const fs::path target = folder / L"图片.png";
  write_with_layer(target, {'o', 'l', 'd'});
  const fs::path temp = folder / L"新的.tmp";
  write_with_layer(temp, picture());

  // create_new refuses a name that already exists, and is_name_taken_error recognises that error.
  auto again = fw::WriteFile::create_new(temp);
  REQUIRE(!again.has_value());
  CHECK(fw::is_name_taken_error(again.error()));

  // replace_file moves the temporary over the existing target, so the old three bytes are gone and
  // so is the temporary.
  REQUIRE(fw::replace_file(temp, target).has_value());
  CHECK_EQ(read_all(target), picture());
  CHECK(!fw::file_info(temp).has_value());

  const auto info = fw::file_info(target);
  REQUIRE(info.has_value());
  CHECK(info->kind == fw::FileKind::Regular);
  CHECK_EQ(info->size, std::uint64_t{4104});
  // modified_ns counts nanoseconds since the epoch; the accepted window is 600 seconds either side
  // of now.
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  CHECK(info->modified_ns > now_ns - 600'000'000'000LL && info->modified_ns < now_ns + 600'000'000'000LL);
  CHECK(fw::file_info(folder)->kind == fw::FileKind::Folder);
}

TEST_CASE(file_layer_reads_to_the_end_and_only_regular_files) {
  const fs::path folder = fresh_folder(L"读取");
  const fs::path file = folder / L"图.png";
  write_with_layer(file, picture());
  auto reader = fw::ReadFile::open_regular(file);
  REQUIRE(reader.has_value());
  CHECK_EQ(reader->reported_size(), std::uint64_t{4104});
  // The buffer is larger than the file, so one read returns all 4,104 bytes and no more.
  Bytes into(5000);
  const auto got = reader->read(into);
  REQUIRE(got.has_value());
  CHECK_EQ(*got, std::size_t{4104});
  into.resize(*got);
  CHECK_EQ(into, picture());
  // open_regular refuses both a folder and a missing file.
  CHECK(!fw::ReadFile::open_regular(folder).has_value());
  CHECK(!fw::ReadFile::open_regular(folder / L"没有.png").has_value());
}

TEST_CASE(file_identity_tells_files_apart_and_spellings_together) {
  const fs::path folder = fresh_folder(L"身份");
  fs::create_directories(folder / L"子");
  write_with_layer(folder / L"甲.png", {1});
  write_with_layer(folder / L"乙.png", {2});
  const auto first = fw::file_identity(folder / L"甲.png");
  const auto second = fw::file_identity(folder / L"乙.png");
  REQUIRE(first.has_value() && second.has_value());
  // Distinct files differ in identity, while a path through 子 and .. names the same file or folder
  // as the direct path.
  CHECK(!(*first == *second));
  CHECK(fw::file_identity(folder / L"子" / L".." / L"甲.png") == first);
  CHECK(fw::file_identity(folder / L"子" / L"..") == fw::file_identity(folder));
  // A missing file has no identity.
  CHECK(!fw::file_identity(folder / L"丙.png").has_value());
}

TEST_CASE(file_layer_lists_a_folder_with_chinese_names) {
  const fs::path folder = fresh_folder(L"列表");
  write_with_layer(folder / L"文件一.png", {1, 2, 3});
  fs::create_directories(folder / L"子目录");
  auto entries = fw::list_folder(folder);
  REQUIRE(entries.has_value());
  std::set<std::string> names;
  for (const auto& entry : *entries) {
    // A trailing slash marks folders, so the set records each entry's kind along with its name.
    names.insert(text(entry.name) + (entry.info.kind == fw::FileKind::Folder ? "/" : ""));
  }
  CHECK_EQ(names, (std::set<std::string>{"文件一.png", "子目录/"}));
  // remove_file reports true for a removal and false once the file is gone.
  CHECK(fw::remove_file(folder / L"文件一.png"));
  CHECK(!fw::remove_file(folder / L"文件一.png"));
  CHECK(!fw::list_folder(folder / L"没有").has_value());
}

TEST_CASE(paths_pass_utf8_text_unchanged_both_ways) {
  for (const std::string& sample :
       std::vector<std::string>{"C:\\图片\\Vardelle", "плоский", "a b\\c.png", "😀"}) {
    // UTF-8 to a path and back must give the same bytes, including a character outside the Basic
    // Multilingual Plane.
    CHECK_EQ(fw::path_to_utf8(fw::path_from_utf8(sample)), sample);
  }
  // On Windows the native form is a wide string, so 图 becomes one UTF-16 unit.
  CHECK_EQ(fw::path_from_utf8("图").native(), std::wstring(L"图"));
}

TEST_CASE(log_lines_are_appended_in_a_chinese_folder_with_line_feeds_only) {
  const fs::path log = scratch() / L"日志" / L"vardelle.log";
  REQUIRE(append_log_line(log, "第一行").has_value());
  REQUIRE(append_log_line(log, "second").has_value());
  const Bytes bytes = read_all(log);
  const std::string written(bytes.begin(), bytes.end());
  // The first line followed at once by the second line's "[" shows that each line ends in a bare
  // line feed.
  CHECK(written.find("] 第一行\n[") != std::string::npos);
  CHECK(written.ends_with("] second\n"));
  CHECK(written.find('\r') == std::string::npos);
}

TEST_CASE(pictures_are_stored_and_read_back_byte_for_byte) {
  const auto handle = fw::testing::make_handle("com.quillory.vardelle-图片测试");
  const std::string folder = text(fresh_folder(L"图片 目录"));
  const std::string url = data_url_of(picture());
  StoreImageRequest request;
  request.data_url = url;
  request.source = "upload";
  request.directory = folder;
  request.created_at = 42;
  auto stored = store_image_from_data_url(handle, request);
  REQUIRE(stored.has_value());
  // The created_at value 42 starts the file name, which is joined to the folder by a Windows
  // backslash.
  CHECK(stored->file_path.starts_with(folder + "\\42_task_01_"));
  CHECK(stored->file_path.ends_with(".png"));
  CHECK_EQ(stored->id.size(), std::size_t{64});

  const fs::path file = fw::path_from_utf8(stored->file_path);
  CHECK_EQ(read_all(file), picture());
  // Reading back gives the same data URL that was stored, so encoding and decoding match byte for
  // byte.
  auto read_back = read_image_data_url(stored->file_path);
  REQUIRE(read_back.has_value());
  CHECK_EQ(*read_back, url);
  auto bytes = read_image_file(stored->file_path);
  REQUIRE(bytes.has_value());
  CHECK_EQ(Bytes(bytes->data.get(), bytes->data.get() + bytes->size), picture());

  // No temporary file is left beside the picture.
  auto entries = fw::list_folder(fw::path_from_utf8(folder));
  REQUIRE(entries.has_value());
  CHECK_EQ(entries->size(), std::size_t{1});
}

TEST_CASE(a_stored_name_is_replaced_a_moved_copy_removed_and_a_deleted_one_gone) {
  const auto handle = fw::testing::make_handle("com.quillory.vardelle-替换测试");
  const std::string folder = text(fresh_folder(L"替换"));
  StoreImageRequest request;
  request.data_url = data_url_of(picture(1));
  request.source = "upload";
  request.directory = folder;
  request.image_id = "fixed-id";
  request.created_at = 7;
  auto first = store_image_from_data_url(handle, request);
  REQUIRE(first.has_value());

  // The same name again: the file is replaced, not refused.
  request.data_url = data_url_of(picture(2));
  // The same image_id and created_at give the same file name, and the store replaces that file.
  auto second = store_image_from_data_url(handle, request);
  REQUIRE(second.has_value());
  CHECK_EQ(second->file_path, first->file_path);
  CHECK_EQ(read_all(fw::path_from_utf8(second->file_path)), picture(2));

  // Another name in the same folder: the copy the row named before goes.
  request.created_at = 8;
  // A new created_at gives a new name; the file the row named before is removed, and the row then
  // points at the new one.
  auto third = store_image_from_data_url(handle, request);
  REQUIRE(third.has_value());
  CHECK(third->file_path != first->file_path);
  CHECK(!fw::file_info(fw::path_from_utf8(first->file_path)).has_value());
  CHECK_EQ(read_all(fw::path_from_utf8(third->file_path)), picture(2));
  // get_image returns an expected holding an optional row: the outer value reports success and the
  // inner one presence.
  auto row = get_image(handle, "fixed-id");
  REQUIRE(row.has_value() && row->has_value());
  CHECK_EQ((*row)->file_path, third->file_path);

  // Deleting removes both the file and the row; the later lookup succeeds but finds nothing.
  REQUIRE(delete_image(handle, "fixed-id").has_value());
  CHECK(!fw::file_info(fw::path_from_utf8(third->file_path)).has_value());
  auto gone = get_image(handle, "fixed-id");
  REQUIRE(gone.has_value());
  CHECK(!gone->has_value());
}

TEST_CASE(a_missing_picture_is_not_found) {
  const std::string missing = text(scratch() / L"没有.png");
  auto read = read_image_data_url(missing);
  REQUIRE(!read.has_value());
  // A not-found error reads as "image not found: " followed by the path given.
  CHECK_EQ(display_image_error(read.error()), "image not found: " + missing);
}

TEST_CASE(the_database_opens_under_a_folder_with_chinese_characters) {
  const auto handle = fw::testing::make_handle("com.quillory.vardelle-数据库");
  const auto folder = handle.path().app_data_dir();
  REQUIRE(folder.has_value());
  // The application-data folder is named after the application id given to make_handle.
  CHECK(text(*folder).ends_with("\\com.quillory.vardelle-数据库"));
  {
    // The connection closes at the end of this block, so the second open reads what was written
    // here from the file.
    auto connection = open_database(handle);
    REQUIRE(connection.has_value());
    REQUIRE(write_setting(*connection, "imageDirectory", nlohmann::json("D:\\图片")).has_value());
  }
  // The database file is data.sqlite directly in that folder.
  const auto file = fw::file_info(*folder / L"data.sqlite");
  REQUIRE(file.has_value());
  CHECK(file->kind == fw::FileKind::Regular);
  auto connection = open_database(handle);
  REQUIRE(connection.has_value());
  auto setting = read_setting(*connection, "imageDirectory");
  REQUIRE(setting.has_value() && setting->has_value());
  CHECK_EQ(**setting, nlohmann::json("D:\\图片"));
}

TEST_CASE(the_backend_is_node_exe_in_the_resource_folder) {
  const auto handle = fw::testing::make_handle();
  const auto resources = handle.path().resource_dir();
  REQUIRE(resources.has_value());
  const fs::path backend = *resources / "backend";
  fs::create_directories(backend);
  // One-byte files under backend in the resource folder are enough for find_backend_files to
  // return both paths.
  write_with_layer(backend / "node.exe", {0});
  write_with_layer(backend / "server.mjs", {0});
  const auto found = find_backend_files(handle);
  // The folder is removed before the REQUIRE, so a failed lookup leaves nothing behind.
  fs::remove_all(*resources);
  REQUIRE(found.has_value());
  CHECK(found->node == backend / "node.exe");
  CHECK(found->script == backend / "server.mjs");

  const struct {
    const wchar_t* given;
    const wchar_t* stripped;
  } verbatim[] = {
      {LR"(\\?\C:\Apps\图)", LR"(C:\Apps\图)"},
      {LR"(\\?\UNC\host\share\Apps)", LR"(\\host\share\Apps)"},
      {LR"(C:\plain)", LR"(C:\plain)"},
  };
  for (const auto& c : verbatim) CHECK(strip_verbatim_prefix(fs::path(c.given)).native() == c.stripped);
}

TEST_CASE(system_errors_are_windows_texts_with_their_codes) {
  // ERROR_FILE_NOT_FOUND is 2, so the text must end with that code after a one-line Windows
  // message that is not the unknown-error text.
  const std::string missing = os_error_text(static_cast<int>(ERROR_FILE_NOT_FOUND));
  CHECK(missing.ends_with(" (os error 2)"));
  CHECK(missing.size() > std::string(" (os error 2)").size());
  CHECK(missing.find("unknown error") == std::string::npos);
  CHECK(missing.find('\n') == std::string::npos);
}

TEST_CASE(sha256_and_the_run_key) {
  // Fixed digests for the empty string and "abc" check the hash as this build compiles it.
  CHECK_EQ(fw::sha256_hex(std::string_view("")),
           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  CHECK_EQ(fw::sha256_hex(std::string_view("abc")),
           "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // For this name, each call makes a fresh key of 32 lowercase hex digits, so two calls differ.
  const std::string key = fw::make_run_key("VRD_WINDOWS_TEST_NO_SUCH_VARIABLE");
  CHECK_EQ(key.size(), std::size_t{32});
  CHECK(key.find_first_not_of("0123456789abcdef") == std::string::npos);
  CHECK(key != fw::make_run_key("VRD_WINDOWS_TEST_NO_SUCH_VARIABLE"));
}

TEST_CASE(data_urls_are_accepted_as_on_linux) {
  const struct {
    const char* url;
    const char* mime;  // null: refused
  } cases[] = {
      {"data:image/png;base64,AAAA", "image/png"},
      {"data:IMAGE/JPG;base64,AAAA", "image/jpg"},
      {"data:image/webp;base64,", "image/webp"},
      {"data:image/svg+xml;base64,AAAA", nullptr},
      {"data:image/png,AAAA", nullptr},
      {"image/png;base64,AAAA", nullptr},
  };
  // A URL parses only where a mime is listed. The mime comes back lower-cased and an empty payload
  // is accepted, while svg+xml, a missing ;base64 and a missing data: prefix are refused.
  for (const auto& c : cases) {
    const auto parsed = parse_image_data_url(c.url);
    CHECK_EQ(parsed.has_value(), c.mime != nullptr);
    if (parsed && c.mime) CHECK_EQ(parsed->mime_type, std::string(c.mime));
  }
  // The ideographic space U+3000 counts as blank, like space and tab.
  CHECK(is_blank(" \t\u3000"));
  CHECK(!is_blank(" x"));
}

TEST_CASE(base64_round_trips_and_refuses_bad_text) {
  // Lengths 0 to 3 cover every padding case; the last sample holds NUL, 0x1A, CR, LF and 0xFF.
  for (const std::string& sample : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                                    std::string("\x00\x1a\r\n\xff", 5)}) {
    const std::string encoded =
        base64_encode({reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size()});
    // base64_decoded_capacity sizes the buffer, and the decoder returns how many bytes it wrote.
    Bytes out(base64_decoded_capacity(encoded.size()));
    const auto size = base64_decode_to(encoded, out.data());
    REQUIRE(size.has_value());
    CHECK_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*size)), sample);
  }
  // Four bytes leave one byte in the last group, hence two padding characters.
  CHECK_EQ(base64_encode(Bytes{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  Bytes out(16);
  // '!' is outside the alphabet, so decoding fails.
  CHECK(!base64_decode_to("Zm9v!", out.data()).has_value());
}

TEST_CASE(json_and_utf8_text) {
  // Keys come out sorted with no whitespace, and the Chinese text stays unescaped.
  const auto written =
      write_compact_json(nlohmann::json::parse(R"({"b": 1, "a": "中文", "c": [true, null]})"));
  REQUIRE(written.has_value());
  CHECK_EQ(*written, std::string(R"({"a":"中文","b":1,"c":[true,null]})"));
  // The invalid byte 0xFF becomes U+FFFD, the three bytes EF BF BD.
  CHECK_EQ(lossy_utf8("a\xff"
                      "b"),
           std::string("a\xEF\xBF\xBD"
                       "b"));
  CHECK(is_valid_utf8("图片"));
  // C0 80 is an overlong form and counts as invalid.
  CHECK(!is_valid_utf8("\xC0\x80"));
}

TEST_CASE(the_command_table_finds_every_name_exactly) {
  std::set<std::string_view> names;
  for (const CommandEntry& entry : command_table()) {
    // Every name must be unique, and match_command must return that very entry.
    CHECK(names.insert(entry.name).second);
    CHECK(match_command(entry.name) == &entry);
  }
  for (const char* name : {"put_task", "get_all_tasks", "store_image_from_data_url", "ensure_backend_service",
                           "pick_image_directory", "read_image_data_url"})
    CHECK(names.count(name) == 1);
  // Matching is exact: a changed case, a trailing space or an empty name finds nothing.
  CHECK(match_command("Put_task") == nullptr);
  CHECK(match_command("put_task ") == nullptr);
  CHECK(match_command("") == nullptr);
}

int main() {
  // Wine shows no dialog for a crash of a test program.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Cases run in registration order, and each starts with a zero failure count.
  int passed = 0;
  int failed = 0;
  for (const check::Case& c : check::cases()) {
    check::failures_in_case() = 0;
    try {
      // Abort from REQUIRE has already been counted, so its handler is empty; any other
      // std::exception counts as one failure and ends only this case.
      c.body();
    } catch (const check::Abort&) {
    } catch (const std::exception& error) {
      check::fail(__FILE__, __LINE__, std::string("exception: ") + error.what());
    }
    const bool ok = check::failures_in_case() == 0;
    std::printf("%s %s\n", ok ? "ok    " : "FAILED", c.name);
    // The conditional picks which counter to increment.
    ++(ok ? passed : failed);
  }
  std::error_code ignored;
  // Cleanup errors go into ignored, so a file that cannot be removed does not throw before the
  // summary is printed.
  fs::remove_all(scratch(), ignored);
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  // A nonzero exit code tells the test command that at least one case failed.
  return failed == 0 ? 0 : 1;
}
