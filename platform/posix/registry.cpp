/*
 * Keeps a registry of keys and values in three hive files, one for the user and two for the
 * machine. A key handle holds no tree, only a hive, a path of names and the access asked for. Each
 * operation opens a Session, loads the whole hive, walks to the key by name, and for a change
 * edits the tree in memory and commits it. A process-wide mutex covers every Session, and a lock
 * file is added for changes, so Load must come before any use of the tree and Commit last.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "../shared/registry_path.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "registry_hive.h"

namespace platform {

namespace {

using reghive::Node;
using reghive::Value;

enum class Hive { Machine32, Machine64, User };

struct StoreState {
  // One change at a time in this process; other processes are kept out by
  // the hive's lock file.
  std::mutex mutex;
  // Commits still allowed before one is made to fail; -1 means no failure is planned. Guarded by
  // mutex.
  int changesLeft = -1;
};

StoreState& State() {
  static StoreState state;
  return state;
}

// Native becomes the view that matches this process's pointer size, so handles store only a
// definite view.
RegView Resolve(RegView view) {
  if (view != RegView::Native) return view;
  return sizeof(void*) == 8 ? RegView::Bits64 : RegView::Bits32;
}

// The user hive is shared by both views; only the machine root is split into a 32-bit and a 64-bit
// file.
Hive HiveOf(RegRoot root, RegView view) {
  if (root == RegRoot::CurrentUser) return Hive::User;
  return Resolve(view) == RegView::Bits32 ? Hive::Machine32 : Hive::Machine64;
}

const char* HiveFileName(Hive hive) {
  switch (hive) {
    case Hive::Machine32: return "HKLM32.hive";
    case Hive::Machine64: return "HKLM64.hive";
    case Hive::User: return "HKCU.hive";
  }
  return "";
}

// Sole owner of a file descriptor, closed on destruction; a negative value means none. release()
// hands the descriptor over without closing it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at offset
// 4 with 6 left. A result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A hive's tree for the span of one operation: read from its file, and for a
// change written back whole under the hive's lock, through a new file that
// replaces the old one, so that readers see either the old or the new tree.
class Session {
 public:
  // The mutex is taken here and held for the Session's whole life, so one thread must never have
  // two Sessions at once: the second would wait for the first forever.
  Session(Hive hive, bool forChange) : hive_(hive), forChange_(forChange), lock_(State().mutex) {}

  RegStatus Load() {
    folder_ = GetKnownFolder(KnownFolder::RegistryStore);
    if (folder_.empty()) return RegStatus::Failed;
    file_ = JoinPath(folder_, HiveFileName(hive_));
    if (forChange_) {
      std::error_code ec;
      std::filesystem::create_directories(folder_, ec);
      // The lock sits on a file of its own because Commit replaces the hive file by a rename; a
      // lock on the hive would stay with the old file. Readers take no lock, since the file they
      // have open is one complete tree.
      Fd lock(::open((file_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
      if (lock.get() < 0) return RegStatus::Failed;
      while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return RegStatus::Failed;
      }
      // Handed to the member so that the lock outlasts Load and covers the later Commit. Without
      // this, two processes could read the same tree and the second write would drop the first
      // one's change.
      fileLock_.reset(lock.release());
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the file type check then refuses. A
    // symbolic link in place of the hive fails with ELOOP and is reported as Damaged.
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
      // No file yet: an empty hive.
      if (errno == ENOENT) return RegStatus::Ok;
      return errno == ELOOP ? RegStatus::Damaged : RegStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return RegStatus::Failed;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > reghive::kMaxFileBytes) {
      return RegStatus::Damaged;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return RegStatus::Failed;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that shrank while it was read is as damaged as a cut one.
    bytes.resize(done);
    if (!reghive::Decode(bytes, root_)) return RegStatus::Damaged;
    return RegStatus::Ok;
  }

  // Needs a Load for change that returned Ok: file_ is set there, and the file lock taken there
  // allows the fixed name ".new" without a clash between writers.
  RegStatus Commit() {
    StoreState& state = State();
    // With changesLeft = 2, two commits succeed and count down to 0, the third fails here and
    // resets to -1, and later ones work again. Only completed commits are counted.
    if (state.changesLeft == 0) {
      state.changesLeft = -1;
      return RegStatus::Failed;
    }
    const std::string next = file_ + ".new";
    {
      Fd fd(::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
      if (fd.get() < 0) return RegStatus::Failed;
      // The descriptor is released before it is closed, so that the destructor does not close it
      // again. A failing close counts as a failed write, and the old hive stays in place.
      if (!WriteAll(fd.get(), reghive::Encode(root_)) || ::close(fd.release()) != 0) {
        ::unlink(next.c_str());
        return RegStatus::Failed;
      }
    }
    if (::rename(next.c_str(), file_.c_str()) != 0) {
      ::unlink(next.c_str());
      return RegStatus::Failed;
    }
    if (state.changesLeft > 0) --state.changesLeft;
    return RegStatus::Ok;
  }

  Node& root() { return root_; }

 private:
  Hive hive_;
  bool forChange_;
  // Declared before fileLock_ and thus destroyed after it: the file lock is dropped while the
  // mutex is still held.
  std::lock_guard<std::mutex> lock_;
  std::string folder_;
  std::string file_;
  Fd fileLock_;
  Node root_;
};

// The pointer leads into node.subkeys and is invalid once a subkey is inserted there or erased.
Node* FindChild(Node& node, std::string_view name) {
  for (Node& sub : node.subkeys) {
    if (regpath::NamesEqual(sub.name, name)) return &sub;
  }
  return nullptr;
}

// An empty list of names gives the root itself.
Node* FindPath(Node& root, const std::vector<std::string>& names) {
  Node* node = &root;
  for (const std::string& name : names) {
    node = FindChild(*node, name);
    if (node == nullptr) return nullptr;
  }
  return node;
}

Value* FindValue(Node& node, std::string_view name) {
  for (Value& v : node.values) {
    if (regpath::NamesEqual(v.name, name)) return &v;
  }
  return nullptr;
}

// Inserts before the first name that is not less, which keeps the strict order that Decode
// demands. The caller must have checked that no equal name exists, or the written hive would be
// refused at the next load.
Node& InsertChild(Node& node, const std::string& name) {
  auto at = node.subkeys.begin();
  while (at != node.subkeys.end() && regpath::NameLess(at->name, name)) ++at;
  Node child;
  child.name = name;
  return *node.subkeys.insert(at, std::move(child));
}

bool CanRead(RegAccess a) { return a == RegAccess::Read || a == RegAccess::ReadWrite; }
bool CanWrite(RegAccess a) { return a == RegAccess::Write || a == RegAccess::ReadWrite; }

}  // namespace

// A handle names its key by hive and path; each operation finds the key
// again, so a key deleted behind an open handle reads as NotFound.
struct RegKey::Impl {
  Hive hive;
  RegView view;
  std::vector<std::string> names;  // as stored, in the stored case
  RegAccess access;
};

// Defined here because delete needs the complete Impl.
void RegKey::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

namespace {

// Opens or creates the key at base + path of a hive.
RegStatus OpenAt(Hive hive, RegView view, const std::vector<std::string>& base,
                 std::string_view path, RegAccess access, bool create, bool* created,
                 RegKey::ImplPtr& out);

}  // namespace

RegStatus RegKey::Open(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                       RegView view) {
  key.Close();
  // Exceptions, such as a failed allocation, end here as Failed. The key was closed first, so it
  // stays closed after any failure.
  try {
    return OpenAt(HiveOf(root, view), Resolve(view), {}, path, access, false, nullptr, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::Create(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                         bool* created, RegView view) {
  key.Close();
  try {
    return OpenAt(HiveOf(root, view), Resolve(view), {}, path, access, true, created, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

// The low 32 bits of the Impl's address: good for telling handles apart in a trace, but not
// unique, as an address can be used again after a close.
std::uint32_t RegKey::TraceId() const {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(impl_.get()));
}

RegStatus RegKey::OpenSubKey(std::string_view path, RegAccess access, RegKey& key) const {
  if (!impl_) return RegStatus::Failed;
  // The source handle may be the target: keep what it names first.
  const Impl self = *impl_;
  key.Close();
  try {
    return OpenAt(self.hive, self.view, self.names, path, access, false, nullptr, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::CreateSubKey(std::string_view path, RegAccess access, RegKey& key,
                               bool* created) const {
  if (!impl_) return RegStatus::Failed;
  // The source handle needs write access; the access passed in applies only to the new handle.
  if (!CanWrite(impl_->access)) return RegStatus::AccessDenied;
  const Impl self = *impl_;
  key.Close();
  try {
    return OpenAt(self.hive, self.view, self.names, path, access, true, created, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

namespace {

// Walks from base along path, adding missing keys if create is set. An empty path opens base
// itself. out is assigned only on success.
RegStatus OpenAt(Hive hive, RegView view, const std::vector<std::string>& base,
                 std::string_view path, RegAccess access, bool create, bool* created,
                 RegKey::ImplPtr& out) {
  if (created != nullptr) *created = false;
  std::vector<std::string> names;
  // The same depth limit as in DecodeNode, so a key created here can be read back.
  if (!regpath::SplitPath(path, names) || base.size() + names.size() > kRegMaxDepth) {
    return RegStatus::InvalidName;
  }
  Session session(hive, create);
  if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
  // A base that was deleted gives NotFound even when creating; it is not made anew.
  Node* node = FindPath(session.root(), base);
  if (node == nullptr) return RegStatus::NotFound;
  auto impl = RegKey::ImplPtr(new RegKey::Impl{hive, view, base, access});
  bool madeAny = false;
  bool madeLast = false;
  for (const std::string& name : names) {
    // The pointers survive the insertion below: it changes only the current node's subkeys, while
    // the node itself lives in its parent's list.
    Node* child = FindChild(*node, name);
    madeLast = false;
    if (child == nullptr) {
      if (!create) return RegStatus::NotFound;
      child = &InsertChild(*node, name);
      madeAny = madeLast = true;
    }
    impl->names.push_back(child->name);
    node = child;
  }
  // One commit covers all new levels, so a failure leaves none of them in the file. If every key
  // existed, nothing is written.
  if (madeAny) {
    if (RegStatus rc = session.Commit(); rc != RegStatus::Ok) return rc;
  }
  // Tells about the last key only: creating A\B\C when A\B exists gives true, and opening an
  // existing C gives false.
  if (created != nullptr) *created = madeLast;
  out = std::move(impl);
  return RegStatus::Ok;
}

}  // namespace

RegStatus RegKey::DeleteSubKey(std::string_view path) const {
  if (!impl_) return RegStatus::Failed;
  try {
    std::vector<std::string> names;
    // An empty path is refused, so a handle cannot delete its own key.
    if (!regpath::SplitPath(path, names) || names.empty()) return RegStatus::InvalidName;
    Session session(impl_->hive, true);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* parent = FindPath(session.root(), impl_->names);
    if (parent == nullptr) return RegStatus::NotFound;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      parent = FindChild(*parent, names[i]);
      if (parent == nullptr) return RegStatus::NotFound;
    }
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
      if (!regpath::NamesEqual(it->name, names.back())) continue;
      // Deletion is not recursive: a key that still has subkeys is denied, while its values go
      // with it.
      if (!it->subkeys.empty()) return RegStatus::AccessDenied;
      parent->subkeys.erase(it);
      return session.Commit();
    }
    return RegStatus::NotFound;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::GetValue(std::string_view name, RegValue& value) const {
  if (!impl_) return RegStatus::Failed;
  if (!CanRead(impl_->access)) return RegStatus::AccessDenied;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  try {
    Session session(impl_->hive, false);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* node = FindPath(session.root(), impl_->names);
    if (node == nullptr) return RegStatus::NotFound;
    Value* v = FindValue(*node, name);
    if (v == nullptr) return RegStatus::NotFound;
    value.type = v->type;
    // The tree belongs to this Session and is dropped on return, so the bytes can be moved out
    // instead of copied.
    value.data = std::move(v->data);
    return RegStatus::Ok;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::SetValue(std::string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data) const {
  if (!impl_) return RegStatus::Failed;
  if (!CanWrite(impl_->access)) return RegStatus::AccessDenied;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  // DecodeNode refuses longer data, so storing it would make the whole hive unreadable.
  if (data.size() > kRegMaxValueBytes) return RegStatus::Failed;
  try {
    Session session(impl_->hive, true);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* node = FindPath(session.root(), impl_->names);
    if (node == nullptr) return RegStatus::NotFound;
    Value* v = FindValue(*node, name);
    // A new value goes to the end, which keeps creation order; an existing one is overwritten in
    // place and keeps its index and the case of its name.
    if (v == nullptr) {
      node->values.push_back(Value{std::string(name), 0, {}});
      v = &node->values.back();
    }
    v->type = type;
    v->data.assign(data.begin(), data.end());
    return session.Commit();
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::DeleteValue(std::string_view name) const {
  if (!impl_) return RegStatus::Failed;
  if (!CanWrite(impl_->access)) return RegStatus::AccessDenied;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  try {
    Session session(impl_->hive, true);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* node = FindPath(session.root(), impl_->names);
    if (node == nullptr) return RegStatus::NotFound;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (regpath::NamesEqual(it->name, name)) {
        node->values.erase(it);
        // Returns at once, as erase has invalidated the iterator. Names are unique with case
        // ignored, so there is no second match to look for.
        return session.Commit();
      }
    }
    return RegStatus::NotFound;
  } catch (...) {
    return RegStatus::Failed;
  }
}

// The index counts in the tree as it is at this call. With subkeys a, b, c, deleting a after
// reading index 0 makes index 1 give c, so a loop that deletes should keep asking for index 0.
RegStatus RegKey::EnumSubKey(std::uint32_t index, std::string& name) const {
  if (!impl_) return RegStatus::Failed;
  if (!CanRead(impl_->access)) return RegStatus::AccessDenied;
  try {
    Session session(impl_->hive, false);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* node = FindPath(session.root(), impl_->names);
    if (node == nullptr) return RegStatus::NotFound;
    if (index >= node->subkeys.size()) return RegStatus::NoMoreItems;
    name = node->subkeys[index].name;
    return RegStatus::Ok;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::EnumValue(std::uint32_t index, std::string& name, RegValue& value) const {
  if (!impl_) return RegStatus::Failed;
  if (!CanRead(impl_->access)) return RegStatus::AccessDenied;
  try {
    Session session(impl_->hive, false);
    if (RegStatus rc = session.Load(); rc != RegStatus::Ok) return rc;
    Node* node = FindPath(session.root(), impl_->names);
    if (node == nullptr) return RegStatus::NotFound;
    // Three values answer to indexes 0 to 2; index 3 ends the enumeration with NoMoreItems.
    if (index >= node->values.size()) return RegStatus::NoMoreItems;
    Value& v = node->values[index];
    name = v.name;
    value.type = v.type;
    value.data = std::move(v.data);
    return RegStatus::Ok;
  } catch (...) {
    return RegStatus::Failed;
  }
}

bool SetRegistryWriteFailureForTest(int changesLeft) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // Any negative number cancels a planned failure; 0 makes the very next commit fail.
  State().changesLeft = changesLeft < 0 ? -1 : changesLeft;
  return true;
}

}  // namespace platform
