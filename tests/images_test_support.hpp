// Test support for the image commands: a fresh application per test with a
// scripted folder picker, and small helpers for data URLs and folders.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database_test_home.hpp"
#include "framework/application.hpp"
#include "framework/dialog.hpp"
#include "images/base64.hpp"
#include "images/image_commands.hpp"

namespace vardelle::testing {

class ScriptedDialog : public fw::DialogPlugin {
 public:
  std::optional<std::string> answer;
  int calls = 0;
  std::optional<std::string> pick_folder() override {
    ++calls;
    return answer;
  }
};

inline std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," +
         base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dialog = std::make_unique<ScriptedDialog>();
    picker = dialog.get();
    app.handle.app()->dialog = std::move(dialog);
    static int counter = 0;
    folder = test_home() / ("images-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // The resolver caches the first folders it sees in the process, which may
    // be another suite's temporary home: ask it rather than test_home().
    pictures = app.handle.path().picture_dir().value();
    const auto temp = std::filesystem::temp_directory_path().string();
    ASSERT_TRUE(pictures.string().starts_with(temp + "/")) << "Pictures is not temporary: " << pictures;
    std::filesystem::remove_all(pictures / "Vardelle");
  }

  // Stores the request given as JSON; the error comes back as its display text.
  std::expected<ImageRecord, std::string> store(const nlohmann::json& request_json) {
    auto request = deserialize_store_image_request(request_json);
    if (!request) return std::unexpected("request: " + request.error());
    auto record = store_image_from_data_url(app.handle, *request);
    if (!record) return std::unexpected(display_image_error(record.error()));
    return std::move(*record);
  }
  std::expected<ImageRecord, std::string> store_in_folder(nlohmann::json request_json) {
    request_json["directory"] = folder.string();
    return store(request_json);
  }

  FreshApp app = fresh_app();
  ScriptedDialog* picker = nullptr;
  std::filesystem::path folder;    // not created
  std::filesystem::path pictures;  // its Vardelle folder is removed before each test
};

}  // namespace vardelle::testing
