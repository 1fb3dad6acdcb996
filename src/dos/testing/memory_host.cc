// A tree made in memory as a medium: every call as dos_host.h asks, over
// memory_node trees, with failures and cold reads on request.

#include "dos/testing/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>


namespace {

// Serves trees of memory_node to the layer through tables of callbacks: memory_medium for volumes
// and directories, memory_file_calls for open files, memory_source_calls for plain byte strings. A
// directory handle points at the live nodes, so changes to the tree show at once, and a child list
// must not be reallocated while a handle points into it. A file handle instead copies the node's
// bytes and failure settings when it opens. Along the way the calls keep counts and name lists in
// memory_volume, which tests compare afterwards.
struct memory_directory : dos_directory {
  std::vector<memory_node *> path;  // from the root to this directory
};

// A file as it was when opened: its bytes, stamp and failures.
struct memory_file_open : dos_file {
  memory_volume *volume;
  std::string name;
  std::string bytes;
  // Moved only by memory_read, and never past the end of bytes.
  size_t at = 0;
  dos_stamp stamp;
  // Both count bytes from the file's start; a negative value means no read failure, or every byte
  // cached.
  int64_t fail_read_after, cached;
  // busy lasts for one cached read, which clears it; the other two stay as copied.
  bool fail_status, fail_close, busy;
  // Negative to report the real length of bytes.
  int64_t status_size;
  uint64_t token;  // different for every opening
};

// A test's volume holds its base as its first member.
static_assert(std::is_standard_layout_v<memory_volume>, "a volume begins with its base");
// Valid only for a dos_volume that is the base of a memory_volume; nothing checks it at run time.
memory_volume *memory_volume_of(dos_volume *volume) {
  return reinterpret_cast<memory_volume *>(volume);
}
memory_directory *memory_directory_of(dos_directory *directory) {
  return static_cast<memory_directory *>(directory);
}
memory_file_open *memory_file_of(dos_file *file) {
  return static_cast<memory_file_open *>(file);
}

// Names are compared exactly, case included, and the first of two equal names wins. The pointer
// leads into the children vector, so it holds only until that vector changes.
memory_node *memory_child(memory_node *directory, std::string_view name) {
  for (memory_node &child : directory->children)
    if (child.name == name) return &child;
  return nullptr;
}

// The entry the layer hands back: by its key when the volume gives
// details, else by its host name.
memory_node *memory_entry_node(dos_directory *directory, const dos_entry &entry) {
  // The last node of a path is the directory itself; a path is never empty, since each begins with
  // the root.
  memory_node *parent = memory_directory_of(directory)->path.back();
  // The key is the child's index as memory_read_directory gave it. The range check covers a list
  // that has since become shorter, but reordering the children makes an old key mean another node.
  if (memory_volume_of(directory->volume)->detailed && entry.detailed)
    return entry.key < parent->children.size() ? &parent->children[entry.key] : nullptr;
  return memory_child(parent, entry.host_name);
}

// The one place where directory handles are made, so the open count rises here and falls in
// memory_close_directory.
dos_directory *memory_directory_at(dos_volume *volume, std::vector<memory_node *> path) {
  memory_volume *memory = memory_volume_of(volume);
  // The count goes up before the comparison, so the peak includes this handle: with two open and a
  // peak of two, both become three.
  memory->most_directories_open =
      std::max(memory->most_directories_open, ++memory->directories_open);
  return new memory_directory{{volume}, std::move(path)};
}

int memory_open_root(dos_volume *volume, dos_directory **out) {
  *out = memory_directory_at(volume, {&memory_volume_of(volume)->root});
  return 0;
}

// ENOENT or ENOTDIR, for what cannot be opened as a directory.
int memory_not_directory(const memory_node *node) {
  errno = node == nullptr ? ENOENT : ENOTDIR;
  return -1;
}

// Walks current_path down from the root; an empty one gives the root itself. The handle is made
// only after every step is found, so a failure leaves nothing to close or count.
int memory_open_current(dos_volume *volume, dos_directory **out) {
  memory_volume *memory = memory_volume_of(volume);
  std::vector<memory_node *> path = {&memory->root};
  for (const std::string &name : memory->current_path) {
    memory_node *next = memory_child(path.back(), name);
    if (next == nullptr || next->kind != dos_kind_directory) return memory_not_directory(next);
    path.push_back(next);
  }
  *out = memory_directory_at(volume, std::move(path));
  return 0;
}

int memory_locate_current(dos_volume *volume, std::vector<std::string> *names) {
  const memory_volume *memory = memory_volume_of(volume);
  // The test picks the result through current; names is left untouched unless that is 0.
  if (memory->current == 0) *names = memory->current_path;
  return memory->current;
}

int memory_open_below(dos_directory *directory, memory_node *child, dos_directory **out) {
  if (child == nullptr || child->kind != dos_kind_directory) return memory_not_directory(child);
  // The path is copied, so the new handle does not depend on the parent's handle staying open.
  std::vector<memory_node *> path = memory_directory_of(directory)->path;
  path.push_back(child);
  *out = memory_directory_at(directory->volume, std::move(path));
  return 0;
}

int memory_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  return memory_open_below(directory, memory_entry_node(directory, entry), out);
}

int memory_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  return memory_open_below(directory,
                           memory_child(memory_directory_of(directory)->path.back(), host_name),
                           out);
}

int memory_open_parent(dos_directory *directory, dos_directory **out) {
  std::vector<memory_node *> path = memory_directory_of(directory)->path;
  if (path.size() > 1) path.pop_back();  // the root is its own parent
  *out = memory_directory_at(directory->volume, std::move(path));
  return 0;
}

void memory_close_directory(dos_directory *directory) {
  // Must precede the delete, as the volume is reached through the handle.
  memory_volume_of(directory->volume)->directories_open--;
  delete memory_directory_of(directory);
}

int memory_read_directory(dos_directory *directory, dos_entry_sink *sink) {
  const memory_node *node = memory_directory_of(directory)->path.back();
  // Fails before the sink is told anything, and the attempt is not counted in directories_read.
  if (node->unreadable) {
    errno = EACCES;
    return -1;
  }
  size_t bytes = 0;
  // Each name counts one byte beyond its length: "a.txt" and "sub" make 6 + 4 = 10.
  for (const memory_node &child : node->children) bytes += child.name.size() + 1;
  memory_volume_of(directory->volume)->directories_read++;
  sink->reserve(sink, node->children.size(), bytes);
  const bool detailed = memory_volume_of(directory->volume)->detailed;
  for (size_t i = 0; i < node->children.size(); ++i) {
    const memory_node &child = node->children[i];
    // Hides the kind from the listing only; memory_entry_kind still gives the real one.
    const unsigned char kind =
        child.listed_unknown ? static_cast<unsigned char>(dos_kind_unknown) : child.kind;
    // The index i goes last as the entry's key, which memory_entry_node uses to find the child
    // again.
    sink->add(sink, {child.name, child.dos_name, kind, child.attributes, detailed,
                     static_cast<int64_t>(child.bytes.size()), child.stamp, i});
  }
  return 0;
}

int memory_stamp_directory(dos_directory *directory, dos_directory_stamp *stamp) {
  if (!memory_volume_of(directory->volume)->stamped) return -1;
  const memory_node *node = memory_directory_of(directory)->path.back();
  // The address tells directories apart, and only the node's version tells of a change: a test
  // that edits the children must change version too for the stamp to differ.
  stamp->identity[0] = reinterpret_cast<uintptr_t>(node);
  stamp->identity[1] = 0;
  stamp->version[0] = node->version;
  stamp->version[1] = 0;
  return 0;
}

// An entry whose node is gone counts as a file; opening it then fails with ENOENT.
unsigned char memory_entry_kind(dos_directory *directory, const dos_entry &entry) {
  const memory_node *node = memory_entry_node(directory, entry);
  return node == nullptr ? static_cast<unsigned char>(dos_kind_file) : node->kind;
}

// A node's own identity is its place in memory, which stays while the
// layer holds the tree; a given one is told apart from those by volume 1.
int memory_identify_directory(dos_directory *directory, const dos_entry *entry,
                              dos_identity *identity, dos_reach *reach) {
  // Without an entry the question is about the open directory itself, which is never reported as
  // reached by a link.
  const memory_node *node = entry == nullptr ? memory_directory_of(directory)->path.back()
                                             : memory_entry_node(directory, *entry);
  if (node == nullptr || node->kind != dos_kind_directory) return -1;
  *reach = entry != nullptr && node->linked ? dos_reach_link : dos_reach_own;
  *identity = node->identity >= 0 ? dos_identity{1, static_cast<uint64_t>(node->identity)}
                                  : dos_identity{0, reinterpret_cast<uintptr_t>(node)};
  return 0;
}

long memory_read(dos_file *file, unsigned char *buffer, size_t size) {
  memory_file_open *open = memory_file_of(file);
  size_t end = open->bytes.size();
  // With "abcdef" and a limit of 2, the first read gives "ab" and the next fails with EIO; a limit
  // of 0 fails at once. A limit beyond the file's size never takes effect.
  if (open->fail_read_after >= 0) {
    if (open->at >= static_cast<size_t>(open->fail_read_after)) {
      errno = EIO;
      return -1;
    }
    end = std::min(end, static_cast<size_t>(open->fail_read_after));
  }
  // Cannot wrap below zero, since at is at most end here. At the end of the bytes n is 0, which
  // means end of file.
  const size_t n = std::min(size, end - open->at);
  memcpy(buffer, open->bytes.data() + open->at, n);
  open->at += n;
  return static_cast<long>(n);
}

// Reads no further than the bytes held; none held, nothing read.
long memory_read_cached(dos_file *file, unsigned char *buffer, size_t size, bool *partly) {
  memory_file_open *open = memory_file_of(file);
  // Noted before the outcome is known, so probes that fail are listed too.
  open->volume->probed.push_back(open->name);
  *partly = false;
  // Fails once even when the bytes are held, then behaves normally.
  if (open->busy) {
    open->busy = false;
    return -2;
  }
  if (open->cached < 0 || static_cast<size_t>(open->cached) >= open->bytes.size())
    return memory_read(file, buffer, size);
  const size_t held = static_cast<size_t>(open->cached);
  // -2 says the bytes are not at hand, as distinct from the -1 of a failed read.
  if (open->at >= held) return -2;
  // With 5 of 15 bytes cached and 4096 asked for, this gives 5 and sets partly; the next call
  // finds at equal to held and returns -2.
  const long n = memory_read(file, buffer, std::min(size, held - open->at));
  *partly = n >= 0 && static_cast<size_t>(n) < size;
  return n;
}

int memory_cached(dos_file *file, size_t size) {
  memory_file_open *open = memory_file_of(file);
  // Comes before the probe is noted, so a volume that cannot tell leaves no name in probed for
  // this call.
  if (!open->volume->can_tell) return -1;
  open->volume->probed.push_back(open->name);
  // Capped at the file's length, so a large request is not refused for bytes that do not exist.
  // With 5 of 15 bytes cached, a size of 4 answers 1 and a size of 4096 answers 0.
  const size_t wanted = std::min(size, open->bytes.size());
  return open->cached < 0 || static_cast<size_t>(open->cached) >= wanted ? 1 : 0;
}

// Only notes the name; what counts as cached does not change.
void memory_hint(dos_file *file) {
  memory_file_open *open = memory_file_of(file);
  open->volume->hinted.push_back(open->name);
}

int memory_status(dos_file *file, dos_file_info *info) {
  const memory_file_open *open = memory_file_of(file);
  if (open->fail_status) {
    errno = EIO;
    return -1;
  }
  // A given status_size lets a file report a length other than what its reads deliver.
  info->size = open->status_size >= 0 ? open->status_size : static_cast<int64_t>(open->bytes.size());
  info->modified = open->stamp;
  return 0;
}

int memory_close(dos_file *file) {
  memory_file_open *open = memory_file_of(file);
  // Copied out because the handle is deleted even when the close reports failure; the caller must
  // not use or close it again.
  const bool failed = open->fail_close;
  open->volume->files_open--;
  delete open;
  if (failed) errno = EIO;
  return failed ? -1 : 0;
}

// An opening reads a copy of the file's bytes made when it opened, which
// nothing changes: its own token is its version.
int memory_file_stamp(dos_file *file, uint64_t version[2]) {
  version[0] = memory_file_of(file)->token;
  version[1] = 2;
  return 0;
}

const dos_file_calls memory_file_calls = {
    .read = memory_read,
    .read_cached = memory_read_cached,
    .cached = memory_cached,
    .hint = memory_hint,
    .status = memory_status,
    .close = memory_close,
    .identify_file = nullptr,
    .read_at = nullptr,
    .seek = nullptr,
    .stamp = memory_file_stamp,
};

int memory_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  memory_volume *volume = memory_volume_of(directory->volume);
  // Noted before the lookup, so openings that fail or name a directory also appear in the list.
  volume->opened.emplace_back(entry.host_name);
  const memory_node *node = memory_entry_node(directory, entry);
  // Has its own result, apart from the -1 and errno of a failed opening.
  if (node != nullptr && node->kind != dos_kind_file) return dos_open_not_file;
  if (node == nullptr || node->fail_open) {
    errno = node == nullptr ? ENOENT : EACCES;
    return -1;
  }
  // Only successful openings are counted, each undone by memory_close.
  volume->most_files_open = std::max(volume->most_files_open, ++volume->files_open);
  *out = new memory_file_open{{&memory_file_calls, node->id}, volume, node->name, node->bytes, 0,
                                node->stamp,
                                node->fail_read_after, node->cached, node->fail_status,
                                node->fail_close, node->busy, node->status_size, 0};
  // Shared by all volumes and never reset, so tokens stay different across tests; the first is 1.
  static uint64_t tokens = 0;
  memory_file_of(*out)->token = ++tokens;
  return 0;
}

// A tree made in memory is mounted as it is made, never found at a path.
int memory_open_path(const char *, dos_volume **, char *, size_t) { return dos_probe_declined; }

// Fits only a volume made with new.
void memory_close_volume(dos_volume *volume) { delete memory_volume_of(volume); }

// Owns its bytes, but the counter read belongs to the caller and must outlive the source.
struct memory_source : dos_source {
  // cppcheck-suppress unusedStructMember
  std::string bytes;
  // cppcheck-suppress unusedStructMember
  uint64_t *read;  // the bytes read, when counted
};

size_t memory_source_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  const std::string &bytes = static_cast<memory_source *>(source)->bytes;
  if (offset >= bytes.size()) return 0;
  // A read across the end is cut short: of 10 bytes, offset 8 and size 4 give 2.
  const size_t n = std::min<uint64_t>(size, bytes.size() - offset);
  if (n > 0) memcpy(buffer, bytes.data() + offset, n);  // a read of nothing may give no buffer
  uint64_t *read = static_cast<memory_source *>(source)->read;
  if (read != nullptr) *read += n;
  return n;
}

void memory_source_close(dos_source *source) { delete static_cast<memory_source *>(source); }

const unsigned char *memory_source_view(dos_source *source, uint64_t offset, size_t size) {
  const std::string &bytes = static_cast<memory_source *>(source)->bytes;
  // Subtracting after the offset check avoids the overflow that offset + size could have. A
  // counted source gives no view, since bytes used through the pointer would escape the count.
  if (offset > bytes.size() || size > bytes.size() - offset ||
      static_cast<memory_source *>(source)->read != nullptr)
    return nullptr;
  return reinterpret_cast<const unsigned char *>(bytes.data()) + offset;
}

const dos_source_calls memory_source_calls = {
    .read_at = memory_source_read_at,
    .stamp = nullptr,
    .close = memory_source_close,
    .open_sibling = nullptr,
    .view = memory_source_view,
};

}  // namespace

const dos_medium memory_medium = {
    .open_path = memory_open_path,
    .probe_source = nullptr,
    .reads_partitions = false,
    .close_volume = memory_close_volume,
    .open_root = memory_open_root,
    .open_current = memory_open_current,
    .locate_current = memory_locate_current,
    .open_directory = memory_open_directory,
    .open_parent = memory_open_parent,
    .open_named = memory_open_named,
    .close_directory = memory_close_directory,
    .read_directory = memory_read_directory,
    .entry_kind = memory_entry_kind,
    .stamp_directory = memory_stamp_directory,
    .open_file = memory_open_file,
    .identify_directory = memory_identify_directory,
};

// All other fields keep their defaults; tests set failures and cache state on the node returned.
memory_node memory_file(std::string name, std::string bytes, dos_stamp stamp) {
  memory_node node;
  node.name = std::move(name);
  node.bytes = std::move(bytes);
  node.stamp = stamp;
  return node;
}

memory_node memory_directory(std::string name, std::vector<memory_node> children) {
  memory_node node;
  node.name = std::move(name);
  node.kind = dos_kind_directory;
  node.children = std::move(children);
  return node;
}

dos_source *memory_source_make(std::string bytes, uint64_t *read) {
  // Taken while bytes still has its content, which the next line moves away.
  const uint64_t size = bytes.size();
  return new memory_source{{&memory_source_calls, size}, std::move(bytes), read};
}
