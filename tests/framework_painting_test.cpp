// Telling a machine with a GPU render node from one without.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/painting.hpp"

namespace {

namespace fs = std::filesystem;

class RenderNode : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep each test's folder apart.
    folder_ = fs::temp_directory_path() /
              ("vardelle-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Creates a regular file of that name holding one NUL byte.
  void touch(const char* name) const { std::ofstream(folder_ / name).put('\0'); }

  fs::path folder_;
};

TEST_F(RenderNode, AFolderWithARenderNodeHasAGpu) {
  touch("card0");
  touch("renderD128");
  // A renderD128 entry beside card0 counts as a render node.
  EXPECT_TRUE(fw::has_gpu_render_node(folder_));
}

TEST_F(RenderNode, CardNodesAloneOrNoFolderAtAllMeanNoGpu) {
  // An empty folder, a card node alone, and a folder that does not exist all give false rather
  // than an error.
  EXPECT_FALSE(fw::has_gpu_render_node(folder_));
  touch("card0");
  EXPECT_FALSE(fw::has_gpu_render_node(folder_));
  EXPECT_FALSE(fw::has_gpu_render_node(folder_ / "missing"));
}

}  // namespace
