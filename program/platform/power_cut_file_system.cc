// The power-cut file system and its wrapped files.
#include "program/platform/power_cut_file_system.h"

#include <utility>

namespace corvane {
namespace {

// The folder part of path, up to and including its last "/", or empty.
std::string FolderOf(const std::string& path) {
  // For "out/a.txt" the slash is at 3 and the result is "out/", the form SyncFolder() compares
  // with.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A change goes to the base file first and then to the node kept for it, so a call that throws in
// the base records nothing. The node is known by index, not by path, so records still reach the
// right file after a rename.
class PowerCutWritableFile final : public WritableFile {
 public:
  PowerCutWritableFile(PowerCutFileSystem& fs, std::unique_ptr<WritableFile> base, int node)
      : WritableFile(base->path()), fs_(fs), base_(std::move(base)), node_(node) {}

  void Append(const char* data, std::size_t size) override {
    base_->Append(data, size);
    fs_.Appended(node_, data, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    base_->WriteAt(offset, data, size);
    fs_.Wrote(node_, offset, data, size);
  }
  void Sync() override {
    base_->Sync();
    fs_.Synced(node_);
  }
  // Closing is not syncing: the node's synced bytes stay as the last Sync() left them.
  void Close() override { base_->Close(); }

 private:
  PowerCutFileSystem& fs_;
  std::unique_ptr<WritableFile> base_;
  int node_;
};

// Reads come from the base alone. A write changes the node's data but not its synced bytes, so it
// is absent from the states after a power cut.
class PowerCutUpdatableFile final : public UpdatableFile {
 public:
  PowerCutUpdatableFile(PowerCutFileSystem& fs, std::unique_ptr<UpdatableFile> base, int node)
      : UpdatableFile(base->path()), fs_(fs), base_(std::move(base)), node_(node) {}

  std::int64_t Length() override { return base_->Length(); }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    base_->ReadAt(offset, buffer, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    base_->WriteAt(offset, data, size);
    fs_.Wrote(node_, offset, data, size);
  }
  void Close() override { base_->Close(); }

 private:
  PowerCutFileSystem& fs_;
  std::unique_ptr<UpdatableFile> base_;
  int node_;
};

}  // namespace

PowerCutFileSystem::PowerCutFileSystem(MemoryFileSystem& base) : base_(base) {
  for (const std::string& path : base_.Paths()) {
    // Files already in the base count as on the disk, both their bytes and their entries.
    const int node = NewNode(base_.Contents(path), true);
    entries_[path] = node;
    synced_entries_[path] = node;
  }
}

int PowerCutFileSystem::NewNode(std::string data, bool synced) {
  Node node;
  // Copied before data is moved from on the next line.
  if (synced) node.synced = data;
  node.data = std::move(data);
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size()) - 1;
}

// A change takes effect in entries_ at once but waits in pending_ until its folder is synced. A
// negative node is a removal. A rename is one change that sets the new name and drops the old, so
// a power cut keeps or loses it whole.
void PowerCutFileSystem::Change(EntryChange change) {
  if (change.node < 0) {
    entries_.erase(change.path);
  } else {
    entries_[change.path] = change.node;
  }
  if (!change.renamed_from.empty()) entries_.erase(change.renamed_from);
  pending_.push_back(std::move(change));
  Step();
}

void PowerCutFileSystem::Wrote(int node, std::int64_t offset, const char* data, std::size_t size) {
  std::string& bytes = nodes_[static_cast<std::size_t>(node)].data;
  const auto at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  bytes.replace(at, size, data, size);
  Step();
}

void PowerCutFileSystem::Appended(int node, const char* data, std::size_t size) {
  nodes_[static_cast<std::size_t>(node)].data.append(data, size);
  Step();
}

void PowerCutFileSystem::Synced(int node) {
  Node& synced = nodes_[static_cast<std::size_t>(node)];
  // Takes over all the file's bytes, whichever writes they came from. Whether its name is on the
  // disk is a separate matter, settled by SyncFolder().
  synced.synced = synced.data;
  Step();
}

std::unique_ptr<WritableFile> PowerCutFileSystem::CreateOutput(const std::string& path) {
  std::unique_ptr<WritableFile> base = base_.CreateOutput(path);
  // A new file's length (none) is on the disk with its entry.
  const int node = NewNode(std::string(), true);
  auto file = std::make_unique<PowerCutWritableFile>(*this, std::move(base), node);
  Change({path, node, std::string()});
  return file;
}

std::unique_ptr<UpdatableFile> PowerCutFileSystem::OpenForUpdate(const std::string& path) {
  std::unique_ptr<UpdatableFile> base = base_.OpenForUpdate(path);
  return std::make_unique<PowerCutUpdatableFile>(*this, std::move(base), entries_.at(path));
}

void PowerCutFileSystem::DeleteIfPresent(const std::string& path) {
  base_.DeleteIfPresent(path);
  // The base accepts a path without a file, so only a real removal is recorded.
  if (entries_.count(path) != 0) Change({path, -1, std::string()});
}

void PowerCutFileSystem::Replace(const std::string& from, const std::string& to) {
  base_.Replace(from, to);
  // The node goes along with its synced bytes: a file renamed before its data was synced can turn
  // up under the new name with older or no bytes.
  Change({to, entries_.at(from), from});
}

void PowerCutFileSystem::Concatenate(const std::string& output,
                                     const std::vector<std::string>& sources, CopyMethod) {
  // Runs through this object rather than the base's own Concatenate(), so that the output's
  // creation, writes and sync are recorded one by one.
  ConcatenateByChunks(*this, output, sources);
}

void PowerCutFileSystem::SyncFolder(const std::string& folder) {
  std::vector<EntryChange> others;
  for (EntryChange& change : pending_) {
    // The folder must end in "/" as FolderOf() gives it: "out/" matches "out/a", "out" does not. A
    // rename is judged by its new name alone. Changes of other folders keep their order in
    // pending_.
    if (FolderOf(change.path) != folder) {
      others.push_back(std::move(change));
      continue;
    }
    if (change.node < 0) {
      synced_entries_.erase(change.path);
    } else {
      synced_entries_[change.path] = change.node;
    }
    if (!change.renamed_from.empty()) synced_entries_.erase(change.renamed_from);
  }
  pending_ = std::move(others);
  Step();
}

// Gives one state for each number of pending changes kept, oldest first, always with synced bytes
// only. If b is on the disk and a was created, synced and renamed to b, two changes are pending
// and three states result: the old b; the old b and a; the new b alone.
std::vector<DiskState> PowerCutFileSystem::StatesAfterPowerCut() const {
  std::vector<DiskState> states;
  std::map<std::string, int> entries = synced_entries_;
  for (std::size_t kept = 0;; ++kept) {
    DiskState state;
    for (const auto& [path, node] : entries) {
      state[path] = nodes_[static_cast<std::size_t>(node)].synced;
    }
    states.push_back(std::move(state));
    // Tested after the state is added, so that the one with all changes kept is included; with
    // nothing pending there is exactly one state.
    if (kept == pending_.size()) break;
    const EntryChange& change = pending_[kept];
    if (change.node < 0) {
      entries.erase(change.path);
    } else {
      entries[change.path] = change.node;
    }
    if (!change.renamed_from.empty()) entries.erase(change.renamed_from);
  }
  return states;
}

}  // namespace corvane
