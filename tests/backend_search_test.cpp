/*
 * Checks the order in which `find_backend_files` looks for the node executable and the backend
 * script. It tries the resource folder, then the build tree under the working directory, then
 * VRD_NODE_PATH, NODE and PATH together with the development bundle. Each case writes its files in
 * a fresh resource folder and a temporary working directory, and sets the three environment
 * variables. It then compares the found pair with the expected one, or expects nothing to be
 * found.
 */
#include <gtest/gtest.h>

#include "backend/ensure_backend.hpp"
#include "backend_support.hpp"

namespace vardelle {
namespace {

using namespace test_support;

// Which files each case creates, relative to the markers below, and what the
// search must find.
struct SearchCase {
  const char* name;
  std::vector<std::string> files;  // "res:" resource folder, "dev:" build tree, "cwd:" working directory
  // Unset (nullopt) and empty are separate cases: an empty VRD_NODE_PATH still ends the search.
  std::optional<std::string> vrd_node_path;
  std::optional<std::string> node;
  std::vector<std::string> path_entries;
  // The expected node and script markers, or nullopt when the search must find nothing.
  std::optional<std::pair<std::string, std::string>> expected;
};

// Expands a marker prefix into a real path; text without a prefix is returned as the path itself.
fs::path expand(const std::string& text, const fs::path& resources, const fs::path& cwd) {
  if (text.starts_with("res:")) return resources / text.substr(4);
  if (text.starts_with("dev:")) return cwd / "build" / "resources" / "backend" / text.substr(4);
  if (text.starts_with("cwd:")) return cwd / text.substr(4);
  return text;
}

TEST(FindBackendFiles, TriesResourceFolderThenBuildTreeThenEnvironment) {
  const std::string script3 = "cwd:backend/dist/server.js";
  // A VRD_NODE_PATH that is set but names a missing file, or is empty, ends the search even though
  // NODE and PATH hold a node.
  const std::vector<SearchCase> cases = {
      {"resource folder wins over the build tree",
       {"res:node", "res:server.mjs", "dev:node", "dev:server.mjs"},
       {},
       {},
       {},
       {{"res:node", "res:server.mjs"}}},
      {"resource folder without the script falls to the build tree",
       {"res:node", "dev:node", "dev:server.mjs"},
       {},
       {},
       {},
       {{"dev:node", "dev:server.mjs"}}},
      {"then to VRD_NODE_PATH with the development bundle",
       {"res:node", "cwd:tools/my-node", script3},
       {"cwd:tools/my-node"},
       {"cwd:tools/other"},
       {},
       {{"cwd:tools/my-node", script3}}},
      {"a missing VRD_NODE_PATH is final even when NODE exists",
       {"cwd:tools/node", script3},
       {"cwd:tools/missing"},
       {"cwd:tools/node"},
       {"cwd:tools"},
       {}},
      {"an empty VRD_NODE_PATH is final too",
       {"cwd:tools/node", script3},
       {""},
       {"cwd:tools/node"},
       {"cwd:tools"},
       {}},
      {"NODE when VRD_NODE_PATH is unset",
       {"cwd:tools/n", script3},
       {},
       {"cwd:tools/n"},
       {"cwd:tools"},
       {{"cwd:tools/n", script3}}},
      {"first PATH entry holding node",
       {"cwd:b2/node", "cwd:b3/node", script3},
       {},
       {},
       {"cwd:none", "cwd:b1", "cwd:b2", "cwd:b3"},
       {{"cwd:b2/node", script3}}},
      {"no node anywhere", {script3}, {}, {}, {"cwd:b1"}, {}},
      {"node without the development bundle", {"cwd:b1/node"}, {}, {}, {"cwd:b1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceFolder resources;
    TempDir dir;
    // The temporary folder becomes the working directory, which the "dev:" and "cwd:" markers are
    // relative to.
    ScopedCwd cwd(dir.path());
    for (const auto& file : c.files) write_file(expand(file, resources.backend_dir(), dir.path()), "x");
    std::string path_list;
    // PATH entries are joined with ':', the POSIX separator.
    for (const auto& entry : c.path_entries) {
      path_list +=
          (path_list.empty() ? "" : ":") + expand(entry, resources.backend_dir(), dir.path()).string();
    }
    const auto env_value = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (!v) return std::nullopt;
      return v->empty() ? std::string() : expand(*v, resources.backend_dir(), dir.path()).string();
    };
    ScopedEnv vrd("VRD_NODE_PATH", env_value(c.vrd_node_path));
    ScopedEnv node("NODE", env_value(c.node));
    ScopedEnv path("PATH", path_list);

    const auto found = find_backend_files(make_backend_handle());
    if (!c.expected) {
      // The message dereferences `found` only when the expectation fails, that is, when `found`
      // holds a value.
      EXPECT_FALSE(found) << found->node << " " << found->script;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, expand(c.expected->first, resources.backend_dir(), dir.path()));
    EXPECT_EQ(found->script, expand(c.expected->second, resources.backend_dir(), dir.path()));
  }
}

}  // namespace
}  // namespace vardelle
