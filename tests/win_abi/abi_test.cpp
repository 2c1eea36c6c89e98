// Faults that only the 32-bit build can show. On i686 a caller and a callee that disagree
// on who removes the arguments leave the stack pointer off after every call (x86_64 has one
// convention, so the same mistake is harmless there); structures have 32-bit sizes; and a
// host catches the library's error with a handler registered in the thread's exception
// chain, then unwinds the library's frames. Each of these is checked against the built
// libraries, as a 32-bit host loads them.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "driver.h"
#include "host/host_error.h"
#include "ui/win/window.h"

static_assert(sizeof(void*) == 4, "these tests probe the 32-bit calling conventions");

// kw_call_measure(fn, args, count): calls fn with `count` 32-bit arguments (args[0] first)
// and returns how many bytes of them the callee removed from the stack: 4 * count for a
// stdcall callee, 0 for a cdecl one. The stack pointer is restored either way.
extern "C" uint32_t kw_call_measure(const void* fn, const uint32_t* args, uint32_t count);
asm(R"(
  .text
  .globl _kw_call_measure
_kw_call_measure:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  movl 16(%ebp), %ecx
  movl 12(%ebp), %esi
  leal (%esi,%ecx,4), %esi
1:
  testl %ecx, %ecx
  jz 2f
  subl $4, %esi
  pushl (%esi)
  decl %ecx
  jmp 1b
2:
  movl %esp, %ebx
  call *8(%ebp)
  movl %esp, %eax
  subl %ebx, %eax
  leal -8(%ebp), %esp
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

std::string BinaryDir() {
  const char* dir = std::getenv("KW_BINARY_DIR");
  return dir && *dir ? dir : ".";
}

class Library {
 public:
  explicit Library(const std::string& relative)
      : module_(LoadLibraryW(kwtest::WinePath(BinaryDir() + "/" + relative).c_str())) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module_; }
  const void* find(const char* name) const {
    return module_ ? reinterpret_cast<const void*>(GetProcAddress(module_, name)) : nullptr;
  }

 private:
  HMODULE module_;
};

// The argument words of a VARIANT passed by value.
void PushVariant(std::vector<uint32_t>& words, const VARIANT& v) {
  const auto* p = reinterpret_cast<const uint32_t*>(&v);
  words.insert(words.end(), p, p + sizeof(VARIANT) / 4);
}

// ---- Structures that cross the boundary, with their 32-bit layouts.

struct SizeCase {
  const char* what;
  size_t actual;
  size_t expected;
};

TEST(Abi32, StructuresHaveTheir32BitSizes) {
  const SizeCase cases[] = {
      {"VARIANT", sizeof(VARIANT), 16},
      {"VARIANT's value offset", offsetof(VARIANT, lVal), 8},
      {"SAFEARRAY with one bound", sizeof(SAFEARRAY), 24},
      {"SAFEARRAYBOUND", sizeof(SAFEARRAYBOUND), 8},
      {"EXCEPTION_RECORD's argument", sizeof(ULONG_PTR), 4},
      {"HWND", sizeof(HWND), 4},
      {"LPARAM", sizeof(LPARAM), 4},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// ---- Who removes the arguments.

struct ExportCase {
  const char* library;  // relative to the build folder
  const char* name;
  uint32_t bytes;  // the arguments' size, removed by the callee
};

// Every export a host or the plug-in obtains with GetProcAddress, called the way the
// caller declares it. The pickers return at once on a null result pointer, before any
// window opens.
TEST(Abi32, PickerExportsRemoveTheirArguments) {
  const ExportCase cases[] = {
      {"pickers/FindWindow.DLL", "F2Windows", 4 + 3 * sizeof(VARIANT)},
      {"pickers/DateWindow.dll", "ActiveDateWindow", 16},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib(c.library);
    ASSERT_NE(lib.get(), nullptr) << c.library;
    const void* fn = lib.find(c.name);
    ASSERT_NE(fn, nullptr);
    std::vector<uint32_t> args(c.bytes / 4, 0);  // result pointer 0: nothing to do
    EXPECT_EQ(kw_call_measure(fn, args.data(), static_cast<uint32_t>(args.size())), c.bytes);
  }
}

// The library's one window procedure, as Windows calls it: four arguments, removed by it.
TEST(Abi32, WindowProcedureRemovesItsArguments) {
  HWND plain = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(plain)), WM_NULL, 0, 0};
  EXPECT_EQ(kw_call_measure(reinterpret_cast<const void*>(&kw::ui::Window::Procedure), args, 4), 16u);
  DestroyWindow(plain);
}

// ---- The host error through a 32-bit host's exception frames.

// A frame-based handler registration as a 32-bit host's compiler lays it out: the link to
// the next registration, then the handler; the rest is ours.
struct HostFrame {
  HostFrame* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp's buffer
  DWORD code = 0;
  DWORD flags = 0;
  DWORD count = 0;
  std::wstring text;
  size_t length = 0;
  bool lengthMatches = false;
};

HostFrame* ChainHead() {
  HostFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(HostFrame* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Takes the host error, unwinds every frame above the host's (the library's among them) and
// resumes in the host's frame, as a host's "except" block does.
extern "C" EXCEPTION_DISPOSITION __cdecl HostHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                     void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* frame = static_cast<HostFrame*>(establisher);
  frame->code = record->ExceptionCode;
  frame->flags = record->ExceptionFlags;
  frame->count = record->NumberParameters;
  if (record->ExceptionCode != KW_HOST_ERROR_CODE || record->NumberParameters < 2)
    return ExceptionContinueSearch;
  const auto* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[0]);
  frame->length = record->ExceptionInformation[1];
  frame->text.assign(text, frame->length);
  frame->lengthMatches = std::wcslen(text) == frame->length;
  RtlUnwind(establisher, nullptr, record, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

// Calls `entry` (stdcall, `args` its argument words) inside a host frame. Returns whether
// the call came back through the host's handler; `frame` holds what the handler saw and
// `chainAfterUnwind` the chain's head on resuming (the host's own frame when the unwind
// removed exactly the frames above it).
bool CallInHostFrame(const void* entry, const std::vector<uint32_t>& args, HostFrame* frame,
                     HostFrame** chainAfterUnwind) {
  frame->next = ChainHead();
  frame->handler = reinterpret_cast<void*>(&HostHandler);
  SetChainHead(frame);
  bool caught = false;
  if (__builtin_setjmp(frame->resume) == 0) {
    kw_call_measure(entry, args.data(), static_cast<uint32_t>(args.size()));
  } else {
    caught = true;
  }
  *chainAfterUnwind = ChainHead();
  SetChainHead(frame->next);
  return caught;
}

VARIANT Int(long n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// A host parameter array of `count` empty elements.
struct EmptyArray {
  explicit EmptyArray(ULONG count) {
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
  }
  ~EmptyArray() { VariantClear(&value); }
  VARIANT value;
};

TEST(Abi32, HostErrorUnwindsThroughTheHostsFrames) {
  Library lib("host/KWTD08.dll");
  ASSERT_NE(lib.get(), nullptr);
  const void* callProgram = lib.find("CallProgram");
  const void* immediacy = lib.find("ImmediacyPrintCredence");
  ASSERT_NE(callProgram, nullptr);
  ASSERT_NE(immediacy, nullptr);

  EmptyArray none(0);
  VARIANT notArray = Int(7);
  struct Case {
    const char* what;
    const void* entry;
    std::vector<uint32_t> args;
    const wchar_t* text;
  };
  std::vector<Case> cases;
  {
    std::vector<uint32_t> a = {0};
    PushVariant(a, notArray);
    cases.push_back({"CallProgram, no array", callProgram, a,
                     L"The host parameter array is not an array but a variant of type"});
  }
  {
    std::vector<uint32_t> a = {0};
    PushVariant(a, none.value);
    cases.push_back({"CallProgram, empty array", callProgram, a, L"The host parameter array has no element"});
  }
  {
    std::vector<uint32_t> a;
    PushVariant(a, notArray);
    PushVariant(a, none.value);
    cases.push_back({"ImmediacyPrintCredence, no array", immediacy, a,
                     L"The host parameter array is not an array but a variant of type"});
  }
  // Twice over: the library is as usable after an unwound error as before it.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      HostFrame* before = ChainHead();
      HostFrame frame;
      HostFrame* afterUnwind = nullptr;
      ASSERT_TRUE(CallInHostFrame(c.entry, c.args, &frame, &afterUnwind));
      EXPECT_EQ(frame.code, KW_HOST_ERROR_CODE);
      EXPECT_TRUE(frame.flags & EXCEPTION_NONCONTINUABLE);
      EXPECT_EQ(frame.count, 2u);
      EXPECT_EQ(frame.text.rfind(c.text, 0), 0u) << kwtest::Utf8(frame.text);
      EXPECT_TRUE(frame.lengthMatches);
      EXPECT_EQ(afterUnwind, &frame);  // the library's frames are gone from the chain
      EXPECT_EQ(ChainHead(), before);
    }
  }
}

}  // namespace
