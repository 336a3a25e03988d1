#pragma once
// The Windows side of tests/support/process.h: a program started by a test with CreateProcessW,
// its stdin from the test and its stdout and stderr collected through anonymous pipes. Same
// calls and the same bounds as on Linux, with these differences:
//   - stdoutOnTerminal is not offered: a console of its own would hand stdout back redrawn by
//     the pseudo-console; Started() is false when asked for.
//   - The environment is the test's own (plus Options::environment): Windows always has its
//     desktop, so there are no display variables to remove.
//   - Terminate asks the way taskkill without /F asks: WM_CLOSE to each top-level window of the
//     process, then Wait. A process that has no window is not asked.
//   - Stdout and Stderr are text as a text-mode reader sees it: CR LF comes back as LF, so that
//     what a program writes in the C runtime's text mode reads as it does on Linux.
//   - An exit code is the process's own 32-bit code; one ended by the destructor's
//     TerminateProcess is not reported.
// Only the three pipe ends meant for the child are inheritable, and only while one child is
// being created (a lock of the whole test program), so that no other child started at the same
// time holds a pipe open past its program's end.
#include <sys/types.h>
#include <wchar.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

namespace processwin32 {

inline std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds a
// blank or a quote or is empty, backslashes doubled only before a quote.
inline std::wstring QuotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

inline std::wstring CommandLine(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    line += QuotedArgument(Wide(a));
  }
  return line;
}

// The test's environment with `extra` (NAME=value each) set over it, as a block for
// CreateProcessW; empty when there is nothing to add (the child then inherits the test's).
inline std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  if (extra.empty()) return {};
  std::vector<std::wstring> vars;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* v = block; *v; v += wcslen(v) + 1) vars.emplace_back(v);
    ::FreeEnvironmentStringsW(block);
  }
  for (const std::string& e : extra) {
    const std::wstring var = Wide(e);
    const std::wstring name = var.substr(0, var.find(L'=') + 1);
    std::erase_if(vars, [&](const std::wstring& v) {
      return v.size() >= name.size() && ::_wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
    });
    vars.push_back(var);
  }
  std::wstring out;
  for (const std::wstring& v : vars) out += v + L'\0';
  return out + L'\0';
}

inline std::mutex& CreationLock() {
  static std::mutex lock;
  return lock;
}

// Closes a handle once and forgets it.
inline void CloseOnce(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

// Posts WM_CLOSE to every top-level window of process `pid`, as taskkill without /F does. The
// window calls are looked up in user32.dll, since a test that includes the socket headers first
// has them left out of <windows.h> (NOUSER).
inline void CloseWindowsOf(DWORD pid) {
  using EnumCallback = BOOL(CALLBACK*)(HWND, LPARAM);
  using EnumWindowsCall = BOOL(WINAPI*)(EnumCallback, LPARAM);
  using ThreadProcessIdCall = DWORD(WINAPI*)(HWND, DWORD*);
  using PostMessageCall = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  constexpr UINT kCloseMessage = 0x0010;  // WM_CLOSE
  HMODULE user32 = ::LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return;
  // Through the generic function type, which converts to any other without a warning.
  const auto call = [user32]<typename Call>(Call, const char* name) {
    using Generic = void (*)();
    return reinterpret_cast<Call>(reinterpret_cast<Generic>(::GetProcAddress(user32, name)));
  };
  struct Calls {
    DWORD pid;
    ThreadProcessIdCall owner;
    PostMessageCall post;
  } calls{pid, call(ThreadProcessIdCall{}, "GetWindowThreadProcessId"),
          call(PostMessageCall{}, "PostMessageW")};
  const auto enumWindows = call(EnumWindowsCall{}, "EnumWindows");
  if (enumWindows != nullptr && calls.owner != nullptr && calls.post != nullptr) {
    enumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          const Calls& c = *reinterpret_cast<const Calls*>(p);
          DWORD owner = 0;
          c.owner(w, &owner);
          if (owner == c.pid) c.post(w, kCloseMessage, 0, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&calls));
  }
  ::FreeLibrary(user32);
}

}  // namespace processwin32

class ChildProcess {
 public:
  struct Options {
    bool stdoutOnTerminal = false;  // not offered on Windows: Started() is false
    std::string workDir;            // empty: the test's own
    // NAME=value pairs set for the program over the test's environment.
    std::vector<std::string> environment;
  };

  explicit ChildProcess(const std::vector<std::string>& args) : ChildProcess(args, Options{}) {}
  ChildProcess(const std::vector<std::string>& args, const Options& options) {
    if (args.empty() || options.stdoutOnTerminal) return;
    using namespace processwin32;
    HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
    std::lock_guard<std::mutex> lock(CreationLock());
    // The pipes are made inheritable under the lock and the child's ends closed before it is
    // released.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const bool piped = ::CreatePipe(&childIn, &stdin_, &inherit, 0) &&
                       ::CreatePipe(&out_.pipe, &childOut, &inherit, 0) &&
                       ::CreatePipe(&err_.pipe, &childErr, &inherit, 0);
    if (piped) {
      for (HANDLE ours : {stdin_, out_.pipe, err_.pipe})
        ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = childIn;
      si.hStdOutput = childOut;
      si.hStdError = childErr;
      std::wstring line = CommandLine(args);
      std::wstring env = EnvironmentBlock(options.environment);
      const std::wstring dir = Wide(options.workDir);
      PROCESS_INFORMATION pi{};
      if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                           env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                           &si, &pi)) {
        process_ = pi.hProcess;
        ::CloseHandle(pi.hThread);
        pid_ = static_cast<pid_t>(pi.dwProcessId);
      }
    }
    CloseOnce(childIn);
    CloseOnce(childOut);
    CloseOnce(childErr);
  }
  ~ChildProcess() {
    if (process_ != nullptr && !exitCode_) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, kEndWaitMs);
    }
    processwin32::CloseOnce(process_);
    for (HANDLE* h : {&stdin_, &out_.pipe, &err_.pipe}) processwin32::CloseOnce(*h);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  // The process id while it runs; -1 once it has ended.
  pid_t Pid() const { return exitCode_ ? -1 : pid_; }

  // Writes to the program's stdin; false when it does not take it all.
  bool Write(std::string_view text) {
    while (!text.empty() && stdin_ != nullptr) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 16));
      if (!::WriteFile(stdin_, text.data(), chunk, &n, nullptr) || n == 0) return false;
      text.remove_prefix(n);
    }
    return text.empty();
  }
  void CloseStdin() { processwin32::CloseOnce(stdin_); }

  // Collects output until `done` holds or `timeout` passes; true when it held.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Pump(std::min<int>(static_cast<int>(left.count()), 50));
    }
  }
  // Waits for the end; the exit code, or nothing when it still runs after `timeout`. All output
  // written until then has been collected.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    WaitFor([this] { return Reap(); }, timeout);
    if (exitCode_) {
      // The pipes end once the program's handles are closed, which follows its end closely.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
      while ((out_.pipe != nullptr || err_.pipe != nullptr) &&
             std::chrono::steady_clock::now() < until) {
        Pump(10);
      }
    }
    return exitCode_;
  }
  // WM_CLOSE to the program's top-level windows, then Wait.
  std::optional<int> Terminate(std::chrono::milliseconds timeout) {
    if (process_ != nullptr && !exitCode_) processwin32::CloseWindowsOf(static_cast<DWORD>(pid_));
    return Wait(timeout);
  }

  // As text: the CR LF that the C runtime writes for each line break comes back as LF.
  const std::string& Stdout() const { return out_.text; }
  const std::string& Stderr() const { return err_.text; }

 private:
  static constexpr DWORD kEndWaitMs = 5000;
  static constexpr DWORD kPollStepMs = 2;  // between looks at pipes that hold nothing yet

  // True once the process has ended.
  bool Reap() {
    if (exitCode_) return true;
    if (process_ == nullptr || ::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    exitCode_ = static_cast<int>(code);
    return true;
  }
  // One of the program's output pipes and the text read from it so far.
  struct Output {
    HANDLE pipe = nullptr;
    std::string text;
    bool cr = false;  // a CR came last; what follows it decides whether it stays

    // Takes bytes as a text-mode reader does: CR LF becomes LF.
    void Take(const char* bytes, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        if (cr && bytes[i] != '\n') text += '\r';
        cr = bytes[i] == '\r';
        if (!cr) text += bytes[i];
      }
    }
    void End() {
      processwin32::CloseOnce(pipe);
      if (cr) text += '\r';
      cr = false;
    }
  };
  // Reads what one pipe holds without blocking; false when it held nothing. A pipe whose other
  // end has closed is closed here.
  static bool Drain(Output& o) {
    if (o.pipe == nullptr) return false;
    DWORD available = 0;
    if (!::PeekNamedPipe(o.pipe, nullptr, 0, nullptr, &available, nullptr)) {
      o.End();  // broken: the program's end of it is closed
      return false;
    }
    if (available == 0) return false;
    char buffer[4096];
    DWORD n = 0;
    const DWORD want = std::min<DWORD>(available, sizeof buffer);
    if (!::ReadFile(o.pipe, buffer, want, &n, nullptr) || n == 0) {
      o.End();
      return false;
    }
    o.Take(buffer, n);
    return true;
  }
  // Reads what stdout and stderr have, waiting at most `ms` for something; false when nothing
  // came. Anonymous pipes cannot be waited on, so they are looked at in short steps.
  bool Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const bool got = Drain(out_) | Drain(err_);
      if (got) return true;
      if ((out_.pipe == nullptr && err_.pipe == nullptr) ||
          std::chrono::steady_clock::now() >= until)
        return false;
      ::Sleep(kPollStepMs);
    }
  }

  HANDLE process_ = nullptr;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  HANDLE stdin_ = nullptr;
  Output out_, err_;
};

}  // namespace testsupport
