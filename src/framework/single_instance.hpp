// One running instance per data folder. The first start claims the folder: it
// holds a lock file there for as long as it runs and listens for later
// starts. A later start on the same folder finds the lock held, asks the
// holder to present its window and is told when it has; it then ends without
// having read or written any of the folder's data.
//
// A folder that cannot be claimed (a file stands where it should be, it
// cannot be created, the lock cannot be taken) does not stop the start: the
// process runs unclaimed, and the store's commands answer what the folder
// does to them.
//
// Here: an advisory lock (flock) on "instance.lock" and a Unix socket
// "instance.sock" in the folder, both closed on exec so no child inherits
// them. The lock goes with the process however it ends, so a start after a
// crash claims the folder at once. In a folder that cannot be written (a
// read-only file system) the lock file is locked read-only, or the folder
// itself when there is none, and the socket has an abstract name made from
// the folder's identity instead.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace fw {

enum class InstanceClaim {
  Claimed,     // this process now runs the folder
  HandedOver,  // the running instance has presented its window
  Unclaimed,   // the folder cannot be claimed; the process runs without a claim
};

struct InstanceClaimResult {
  InstanceClaim claim;
  std::string reason;  // why the folder was not claimed (Unclaimed)
};

// `present` runs on the UI thread (from the event loop, once it runs) each
// time a later start asks. Fails with a reason only when another process
// holds the folder and does not answer.
std::expected<InstanceClaimResult, std::string> claim_data_folder(const std::filesystem::path& folder,
                                                                  std::function<void()> present);

// Gives the claim up at exit, once nothing more will touch the folder's data:
// a start from then on runs as the folder's instance instead of handing over
// to one that is closing.
void release_data_folder();

}  // namespace fw
