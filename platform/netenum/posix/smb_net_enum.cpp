#include "platform/netenum/smb_net_enum.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#ifdef KORVATH_HAVE_SMB
#include <libsmbclient.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

#include "platform/sys/sys.h"

namespace platform::netenum {

namespace {

// Locators of the containers this backend lists. The name follows the kind's prefix.
constexpr const char* kLocNetwork = "smb:network";
constexpr const char* kLocWorkgroup = "smb:workgroup:";
constexpr const char* kLocServer = "smb:server:";

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

#ifdef KORVATH_HAVE_SMB
// A name from the network goes into a URL path segment: everything but unreserved characters
// is percent-encoded, so a name can never step into another path.
std::string UrlSegment(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      const unsigned char byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

// The library writes to its sockets without guarding against SIGPIPE: a server that drops the
// connection while we write would end the process. While it lives, SIGPIPE is blocked on the
// calling thread; one raised meanwhile is taken away before the mask is restored.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old_);
  }
  ~SigPipeGuard() {
    if (!wasPending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

void AnonymousAuth(SMBCCTX*, const char*, const char*, char*, int, char* un, int unlen, char* pw,
                   int pwlen) {
  if (unlen > 0) un[0] = '\0';
  if (pwlen > 0) pw[0] = '\0';
}
#endif

}  // namespace

struct SmbNetEnum::Impl {
  Options options;
  std::mutex mu;
  std::map<Handle, std::pair<std::vector<Entry>, size_t>> open;  // entries, next index
  Handle nextHandle = 1;
  std::string lastError;
#ifdef KORVATH_HAVE_SMB
  SMBCCTX* ctx = nullptr;
  bool initFailed = false;

  bool EnsureContext() {
    if (ctx != nullptr) return true;
    if (initFailed) return false;
    SMBCCTX* c = smbc_new_context();
    if (c == nullptr) {
      initFailed = true;
      lastError = "cannot make an SMB client context: " + platform::sys::NativeErrorMessage(errno);
      return false;
    }
    smbc_setDebug(c, options.debugLevel);
    smbc_setOptionDebugToStderr(c, true);
    smbc_setTimeout(c, options.timeoutMs);
    smbc_setFunctionAuthDataWithContext(c, AnonymousAuth);
    smbc_setOptionUseKerberos(c, false);
    smbc_setOptionFallbackAfterKerberos(c, true);
    smbc_setOptionNoAutoAnonymousLogin(c, false);
    smbc_setOptionUseCCache(c, false);
    if (smbc_init_context(c) == nullptr) {
      int err = errno;
      smbc_free_context(c, 1);
      initFailed = true;
      lastError = "cannot start the SMB client: " + platform::sys::NativeErrorMessage(err);
      return false;
    }
    ctx = c;
    return true;
  }

  // Reads the whole list of `url`. `browse` selects SMB1, which browse lists need.
  bool List(const std::string& url, bool browse, std::vector<unsigned>& types,
            std::vector<std::string>& names, std::vector<std::string>& comments) {
    SigPipeGuard noSigPipe;
    if (!EnsureContext()) return false;
    if (browse) {
      smbc_setOptionProtocols(ctx, "NT1", "NT1");
    } else {
      smbc_setOptionProtocols(ctx, "SMB2_02", "SMB3");
    }
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (dir == nullptr) {
      int err = errno;
      lastError =
          url + ": " + (err != 0 ? platform::sys::NativeErrorMessage(err) : "cannot be listed");
      return false;
    }
    smbc_readdir_fn readdir = smbc_getFunctionReaddir(ctx);
    // Bounded: a list larger than this is not a browse list.
    for (int i = 0; i < 100000; ++i) {
      struct smbc_dirent* d = readdir(ctx, dir);
      if (d == nullptr) break;
      types.push_back(d->smbc_type);
      names.emplace_back(d->name);
      comments.emplace_back(d->comment != nullptr ? d->comment : "");
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return true;
  }
#endif

  // The entries of a container, read at once; false (and lastError) when it cannot be read.
  bool Read(const Entry* container, std::vector<Entry>& out) {
    if (container == nullptr) {
      Entry p;
      p.usage = kUsageContainer;
      p.remoteName = kSmbProviderName;
      p.provider = kSmbProviderName;
      p.locator = kLocNetwork;
      out.push_back(std::move(p));
      return true;
    }
    const std::string& loc = container->locator;
    int kind = 0;
    std::string name;
    if (loc == kLocNetwork) {
      kind = 1;
    } else if (StartsWith(loc, kLocWorkgroup)) {
      kind = 2;
      name = loc.substr(std::strlen(kLocWorkgroup));
    } else if (StartsWith(loc, kLocServer)) {
      kind = 3;
      name = loc.substr(std::strlen(kLocServer));
    }
    if (kind == 0 || (kind != 1 && name.empty())) {
      lastError = "not a container of the SMB network: \"" + loc + "\"";
      return false;
    }
#ifdef KORVATH_HAVE_SMB
    std::string url = kind == 1 ? "smb://" : "smb://" + UrlSegment(name) + "/";
    std::vector<unsigned> types;
    std::vector<std::string> names;
    std::vector<std::string> comments;
    if (!List(url, kind != 3, types, names, comments)) return false;
    for (size_t i = 0; i < types.size(); ++i) {
      Entry e;
      e.provider = kSmbProviderName;
      e.comment = comments[i];
      unsigned t = types[i];
      if (kind == 1 && t == SMBC_WORKGROUP) {
        e.usage = kUsageContainer;
        e.remoteName = names[i];
        e.locator = kLocWorkgroup + names[i];
      } else if (kind == 2 && t == SMBC_SERVER) {
        e.usage = kUsageContainer;
        e.remoteName = "\\\\" + names[i];
        e.locator = kLocServer + names[i];
      } else if (kind == 3 && (t == SMBC_FILE_SHARE || t == SMBC_PRINTER_SHARE ||
                               t == SMBC_COMMS_SHARE || t == SMBC_IPC_SHARE)) {
        e.usage = kUsageConnectable;
        e.remoteName = "\\\\" + name + "\\" + names[i];
      } else {
        continue;
      }
      out.push_back(std::move(e));
    }
    return true;
#else
    lastError = "this build has no SMB client";
    return false;
#endif
  }
};

SmbNetEnum::SmbNetEnum() : SmbNetEnum(Options{}) {}

SmbNetEnum::SmbNetEnum(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

SmbNetEnum::~SmbNetEnum() {
#ifdef KORVATH_HAVE_SMB
  if (impl_->ctx != nullptr) {
    SigPipeGuard noSigPipe;  // freeing says goodbye to the servers still connected
    smbc_free_context(impl_->ctx, 1);
  }
#endif
}

Handle SmbNetEnum::Open(const Entry* container) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->lastError.clear();
  std::vector<Entry> entries;
  try {
    if (!impl_->Read(container, entries)) return kNoHandle;
  } catch (const std::exception& e) {
    impl_->lastError = e.what();
    return kNoHandle;
  }
  Handle h = impl_->nextHandle++;
  impl_->open.emplace(h, std::make_pair(std::move(entries), size_t{0}));
  return h;
}

EnumResult SmbNetEnum::Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->open.find(h);
  if (it == impl_->open.end()) return EnumResult::Error;
  auto& [entries, next] = it->second;
  if (next >= entries.size()) return EnumResult::NoMoreItems;
  size_t used = 0;
  size_t taken = 0;
  while (next < entries.size()) {
    size_t sz = EntrySize(entries[next]);
    if (used + sz > budgetBytes) break;
    used += sz;
    out.push_back(entries[next]);
    ++next;
    ++taken;
  }
  return taken == 0 ? EnumResult::MoreData : EnumResult::Ok;
}

void SmbNetEnum::Close(Handle h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open.erase(h);
}

std::string SmbNetEnum::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->lastError;
}

NetEnum& ApplicationNetEnum() {
  // Lives until the process ends: the SMB library's own clean-up at exit must not meet a
  // context that a static destructor already freed.
  static SmbNetEnum* instance = new SmbNetEnum();
  return *instance;
}

}  // namespace platform::netenum
