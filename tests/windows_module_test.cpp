// The DLL as a Windows host sees it: its export table, its imports, its
// entry point, and (32-bit) calls through a stack aligned to 4 bytes only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel_table.h"
#include "support/bits.h"
#include "support/calls.h"
#include "support/plugin.h"

namespace tf1::test {
namespace {

const char* image() { return static_cast<const char*>(plugin().handle); }

const IMAGE_NT_HEADERS* nt_headers() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image());
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(image() + dos->e_lfanew);
}

const IMAGE_DATA_DIRECTORY& directory(int which) {
    return nt_headers()->OptionalHeader.DataDirectory[which];
}

TEST(WindowsModule, ExportsExactlyTheTwoFunctionsByNameAndOrdinal) {
    const auto& dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image() + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(image() + exports->AddressOfNames);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.insert(image() + names[i]);
    EXPECT_EQ(found, (std::set<std::string>{"dlldfunc1", "dllfunc1"}));

    const HMODULE module = static_cast<HMODULE>(plugin().handle);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(plugin().residual));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))),
              reinterpret_cast<void*>(plugin().jacobian));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    // Undecorated names only: no cdecl underscore, no stdcall @20.
    EXPECT_EQ(find_symbol("_dllfunc1"), nullptr);
    EXPECT_EQ(find_symbol("dllfunc1@20"), nullptr);
}

// Imports from kernel32.dll only, which every process has loaded:
// IsProcessorFeaturePresent, and what a call split among threads on request
// needs (TF1_THREADS, the processors of the process's affinity mask,
// starting and joining threads).
// No compiler runtime, not even the C library.
TEST(WindowsModule, ImportsOnlyKernel32ProcessorAndThreadFunctions) {
    const auto& dir = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    std::vector<std::string> imported;  // "module!function"
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image() + dir.VirtualAddress);
         d->Name != 0; ++d) {
        std::string module = image() + d->Name;
        for (char& ch : module) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The lookup table keeps the names after the loader has bound the addresses.
        for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(image() + d->OriginalFirstThunk);
             t->u1.AddressOfData != 0; ++t) {
            if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) {
                imported.push_back(module + "!#" + std::to_string(IMAGE_ORDINAL(t->u1.Ordinal)));
            } else {
                const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image() + t->u1.AddressOfData);
                imported.push_back(module + "!" + reinterpret_cast<const char*>(by_name->Name));
            }
        }
    }
    std::sort(imported.begin(), imported.end());
    const std::vector<std::string> expected = {
        "kernel32.dll!CloseHandle",          "kernel32.dll!CreateThread",
        "kernel32.dll!GetCurrentProcess",    "kernel32.dll!GetEnvironmentVariableA",
        "kernel32.dll!GetExitCodeThread",    "kernel32.dll!GetProcessAffinityMask",
        "kernel32.dll!GetSystemInfo",        "kernel32.dll!IsProcessorFeaturePresent",
        "kernel32.dll!WaitForSingleObject",
    };
    EXPECT_EQ(imported, expected);
    EXPECT_EQ(directory(IMAGE_DIRECTORY_ENTRY_TLS).VirtualAddress, 0u);
}

// The entry point, reached as the loader reaches it, accepts every reason.
TEST(WindowsModule, EntryPointReturnsTrueForEveryReason) {
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    const auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<std::uintptr_t>(image()) + nt_headers()->OptionalHeader.AddressOfEntryPoint);
    const HINSTANCE self = static_cast<HINSTANCE>(plugin().handle);
    for (const DWORD reason : {DWORD{DLL_PROCESS_ATTACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{99},
                               static_cast<DWORD>(DLL_PROCESS_DETACH)})
        EXPECT_EQ(entry(self, reason, nullptr), TRUE) << "reason " << reason;
    // The module still works afterwards: nothing was torn down.
    const ModelOutput r = call_residual(3, {1, 0.5, -0.5}, {1, 2, 0, -1}, {0.5, 3, 2, 1});
    EXPECT_TRUE(same_bits(r.out, {0.5, 0, 0.5, -0.75}));
}

#if defined(__i386__)
// Calls fn(args[0..4]) as cdecl with the stack pointer `offset` bytes past a
// 16-byte boundary at the call, as a host that keeps 4-byte alignment may do.
extern "C" void call_with_stack_offset(const void* fn, void* const* args, int offset);
asm(R"(
    .text
    .globl _call_with_stack_offset
_call_with_stack_offset:
    push %ebp
    mov  %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov  8(%ebp), %eax
    mov  12(%ebp), %ecx
    mov  16(%ebp), %edx
    and  $-16, %esp
    sub  $64, %esp
    add  %edx, %esp
    mov  0(%ecx), %esi
    mov  %esi, 0(%esp)
    mov  4(%ecx), %esi
    mov  %esi, 4(%esp)
    mov  8(%ecx), %esi
    mov  %esi, 8(%esp)
    mov  12(%ecx), %esi
    mov  %esi, 12(%esp)
    mov  16(%ecx), %esi
    mov  %esi, 16(%esp)
    call *%eax
    lea  -12(%ebp), %esp
    pop  %edi
    pop  %esi
    pop  %ebx
    pop  %ebp
    ret
)");

TEST(WindowsModule, WorksThroughAStackAlignedToFourBytes) {
    const std::vector<double> params = {0.75, -0.3, 0.6};
    // Just short of the AVX2 kernel's length (SSE2), past it (AVX2 where the
    // system says so), and long enough for the library to ask the processor
    // where the system cannot say.
    const int lengths[] = {static_cast<int>(model::kAvx2FromN) - 1, 300,
                           static_cast<int>(model::first_length_worth_a_question(3)) + 7};
    for (const int n : lengths) {
        std::vector<double> u, y;
        for (int i = 0; i < n; ++i) {
            u.push_back(static_cast<double>((i * 37) % 11) - 5.0);
            y.push_back(static_cast<double>(i % 7));
        }
        const ModelOutput residual = reference_residual(3, params, u, y);
        const ModelOutput jacobian = reference_jacobian(3, params, u);
        for (const int offset : {4, 8, 12, 0}) {
            for (const bool want_jacobian : {false, true}) {
                std::int32_t nobs = n, npar = 3;
                std::vector<double> data(u);
                data.insert(data.end(), y.begin(), y.end());
                data.resize(3 * u.size());
                std::vector<double> out(3 * u.size());
                void* const args[5] = {&nobs, &npar, const_cast<double*>(params.data()), data.data(), out.data()};
                const void* fn = reinterpret_cast<const void*>(want_jacobian ? plugin().jacobian : plugin().residual);
                call_with_stack_offset(fn, args, offset);
                if (!want_jacobian) out.resize(u.size());
                EXPECT_TRUE(same_bits(out, want_jacobian ? jacobian.out : residual.out)) << "n " << n << " offset " << offset;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace tf1::test
