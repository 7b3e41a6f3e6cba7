// The file layer on Windows: wide-character Win32 calls only, so no file is
// ever opened in text mode and no path passes through the ANSI code page.
#include "framework/files.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace fw {
namespace {

// Handles travel as intptr_t. INVALID_HANDLE_VALUE, as kNoHandle, marks a WriteFile or ReadFile
// that holds none.
HANDLE to_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
const std::intptr_t kNoHandle = from_handle(INVALID_HANDLE_VALUE);

int last_error() { return static_cast<int>(::GetLastError()); }

// Windows counts in 100 ns steps from 1601; 1970 is 11644473600 s later.
std::int64_t unix_ns(FILETIME time) {
  // The two 32-bit halves form the tick count: 116444736000000000 ticks give 0 ns, and 10 more
  // ticks give 1000 ns.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

FileInfo info_of(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME written) {
  // The reparse bit is checked first, so a link or junction to a folder counts as Other.
  const FileKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Other
                        : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::Folder
                                                                    : FileKind::Regular;
  return FileInfo{kind, (static_cast<std::uint64_t>(size_high) << 32) | size_low, unix_ns(written)};
}

// Opens for metadata only; FILE_FLAG_BACKUP_SEMANTICS lets folders open too.
HANDLE open_for_query(const std::filesystem::path& path) {
  // Sharing read, write and delete keeps this open from conflicting with other openers of the
  // file.
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> handle_information(const std::filesystem::path& path) {
  const HANDLE handle = open_for_query(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The handle is closed right after this call, before ok is checked, so both paths release it.
  const BOOL ok = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!ok) return std::nullopt;
  return info;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  // The path is built from char8_t text, which the standard library converts from UTF-8 to the
  // wide native form.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  // The first call only measures the UTF-8 length, and the second fills a string of that size. An
  // empty path returns before either call.
  if (wide.empty()) return {};
  // Lone surrogates (names Windows allows) become U+FFFD.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

std::string system_error_text(int code) {
  wchar_t* message = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate message, which LocalFree releases
  // once it has been copied.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return "unknown error";
  std::wstring text(message, length);
  ::LocalFree(message);
  // Trailing line breaks, spaces and full stops are trimmed, so "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!text.empty() &&
         (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  // The wide text goes through path_to_utf8 for its UTF-8 conversion.
  return path_to_utf8(std::filesystem::path(text));
}

// Both codes are accepted as a taken name; CREATE_NEW reports ERROR_FILE_EXISTS.
bool is_name_taken_error(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

// --- WriteFile -------------------------------------------------------------------

std::expected<WriteFile, int> WriteFile::create_new(const std::filesystem::path& path) {
  // CREATE_NEW fails when the name exists. Other openers may read, rename or delete the file
  // meanwhile, but not write it.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return WriteFile(from_handle(handle));
}

std::expected<WriteFile, int> WriteFile::open_append(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without write access puts each write at the end. OPEN_ALWAYS creates the file
  // when it is missing.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return WriteFile(from_handle(handle));
}

// The source is left holding kNoHandle so its destructor closes nothing.
WriteFile::WriteFile(WriteFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

WriteFile::~WriteFile() {
  if (handle_ != kNoHandle) ::CloseHandle(to_handle(handle_));
}

FileResult WriteFile::write_all(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // WriteFile counts in a DWORD, so each call takes at most 1 GiB. written may be less, and the
    // loop resumes after it.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(to_handle(handle_), data, chunk, &written, nullptr))
      return std::unexpected(last_error());
    data += written;
    left -= written;
  }
  return {};
}

// No writeback is started early here; sync() does all the flushing.
void WriteFile::start_writeback() {}

FileResult WriteFile::sync() {
  if (!::FlushFileBuffers(to_handle(handle_))) return std::unexpected(last_error());
  return {};
}

FileResult WriteFile::close() {
  // The member is cleared first, so the destructor does not close the handle a second time, even
  // when closing fails.
  if (!::CloseHandle(to_handle(std::exchange(handle_, kNoHandle)))) return std::unexpected(last_error());
  return {};
}

// --- ReadFile --------------------------------------------------------------------

std::expected<ReadFile, int> ReadFile::open_regular(const std::filesystem::path& path) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // Only disk files that are not folders are accepted; a pipe, a console or a folder fails with
  // ERROR_ACCESS_DENIED.
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return std::unexpected(static_cast<int>(ERROR_ACCESS_DENIED));
  }
  return ReadFile(from_handle(handle),
                  (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), size_(other.size_) {}

ReadFile::~ReadFile() {
  if (handle_ != kNoHandle) ::CloseHandle(to_handle(handle_));
}

std::expected<std::size_t, int> ReadFile::read(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const std::size_t left = into.size() - got;
    // Each call has the same 1 GiB cap as write_all, and reading zero bytes means end of file.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(to_handle(handle_), into.data() + got, chunk, &n, nullptr))
      return std::unexpected(last_error());
    if (n == 0) break;
    got += n;
  }
  return got;
}

// --- names -----------------------------------------------------------------------

FileResult replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // With MOVEFILE_WRITE_THROUGH the call returns only once the move is on disk, which is why
  // sync_folder has nothing to do here.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error());
  return {};
}

// Empty, because replace_file already writes the rename through.
void sync_folder(const std::filesystem::path&) {}

bool remove_file(const std::filesystem::path& path) { return ::DeleteFileW(path.c_str()) != 0; }

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
  const auto info = handle_information(path);
  if (!info) return std::nullopt;
  // Opened through any link, so the attributes are the target's.
  return info_of(info->dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT),
                 info->nFileSizeHigh, info->nFileSizeLow, info->ftLastWriteTime);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  const auto info = handle_information(path);
  if (!info) return std::nullopt;
  // The volume serial number and the file index together identify one file however it is reached.
  return FileIdentity{info->dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info->nFileIndexHigh) << 32) | info->nFileIndexLow};
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  // The pattern folder\* matches every entry, and the call itself returns the first one.
  const HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // No match at all gives an empty list; any other failure, such as a missing folder, gives
    // nothing.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name = found.cFileName;
    // continue in a do-while jumps to the condition, so FindNextFileW still advances past the dot
    // entries.
    if (name == L"." || name == L"..") continue;
    // Unlike in file_info, the reparse bit is kept here, so links listed by this function come out
    // as Other.
    entries.push_back(FolderEntry{
        std::filesystem::path(std::wstring(name)),
        info_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime)});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

}  // namespace fw
