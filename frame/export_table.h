// The module and its export table: the one list of the library's exports.
//
// Each row gives the ordinal, the name, the name table it stands in, the bytes
// of arguments the export removes from the caller's stack and the width of its
// result. The argument bytes are checked against the C++ signature at compile
// time. Everything else that lists the exports (module-definition files, the
// loaders' name lookups, the 16-bit call thunks) is produced from this table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "frame/exports.h"
#include "frame/win_types.h"

namespace zev {

constexpr std::string_view kModuleName = "ZEVEZERU";
constexpr WORD kLocalHeapBytes = 1024;

enum class NameTable : std::uint8_t { Resident, NonResident };

// Calls an export with its arguments laid out as a 16-bit caller pushed them:
// first argument first, so that at the lowest address lies the last argument.
// Returns the result zero-extended to 32 bits (0 for a void export).
using PascalInvoker = DWORD (*)(const BYTE* args);

struct ExportEntry {
  WORD ordinal;
  std::string_view name;
  NameTable table;
  WORD argBytes;
  WORD resultBytes;  // 0, 2 (one word, AX) or 4 (a double word, DX:AX)
  PascalInvoker invoke;
  WORD argCount;  // number of arguments, for callers whose slots are all one width
};

namespace detail {

// The bytes an argument of type T takes on a 16-bit caller's stack: its own
// size, except that a platform's wider address (ZEV_WIDE_ADDRESSES) stands in
// a far pointer's double word.
template <typename T>
constexpr std::size_t SlotBytes() {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || (sizeof(T) == 8 && std::is_integral_v<T>),
                "16-bit calls take words and double words");
  return sizeof(T) == 8 ? 4 : sizeof(T);
}

template <typename T>
T ReadLittleEndian(const BYTE* at) {
  using Raw = std::conditional_t<SlotBytes<T>() == 2, std::uint16_t, std::uint32_t>;
  Raw raw = 0;
  for (std::size_t i = SlotBytes<T>(); i-- > 0;) {
    raw = static_cast<Raw>((raw << 8U) | at[i]);
  }
  if constexpr (sizeof(T) == sizeof(Raw)) {
    return std::bit_cast<T>(raw);
  } else {
    return static_cast<T>(raw);
  }
}

template <typename R>
DWORD Widen(R value) {
  if constexpr (sizeof(R) == 2) {
    return std::bit_cast<std::uint16_t>(value);
  } else {
    return std::bit_cast<std::uint32_t>(value);
  }
}

template <typename R>
constexpr WORD ResultBytes() {
  if constexpr (std::is_void_v<R>) {
    return 0;
  } else {
    static_assert(sizeof(R) == 2 || sizeof(R) == 4, "results are a word or a double word");
    return static_cast<WORD>(sizeof(R));
  }
}

// Where each argument of a 16-bit call lies in the block its caller pushed,
// first argument first: argument I above the bytes of every argument declared
// after it, the last argument at the lowest address.
template <typename... A>
struct PascalArgs {
  static constexpr WORD kBytes = static_cast<WORD>((0 + ... + SlotBytes<A>()));
  static constexpr WORD kCount = static_cast<WORD>(sizeof...(A));

  template <std::size_t I>
  static constexpr std::size_t OffsetOf() {
    constexpr std::array<std::size_t, sizeof...(A)> sizes{SlotBytes<A>()...};
    std::size_t offset = 0;
    for (std::size_t j = I + 1; j < sizes.size(); ++j) {
      offset += sizes[j];
    }
    return offset;
  }

  // Calls `fn` with the arguments read from `args`; returns its result
  // zero-extended to 32 bits, or 0 when it returns nothing.
  template <typename F>
  static DWORD Apply(F&& fn, const BYTE* args) {
    return ApplyAt(fn, args, std::index_sequence_for<A...>{});
  }

 private:
  template <typename F, std::size_t... I>
  static DWORD ApplyAt(F& fn, const BYTE* args, std::index_sequence<I...> /*unused*/) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, A...>>) {
      fn(ReadLittleEndian<A>(args + OffsetOf<I>())...);
      return 0;
    } else {
      return Widen(fn(ReadLittleEndian<A>(args + OffsetOf<I>())...));
    }
  }
};

template <auto Fn>
struct ExportTraits;

template <typename R, typename... A, R (*Fn)(A...)>
struct ExportTraits<Fn> {
  using Args = PascalArgs<A...>;
  static constexpr WORD kArgBytes = Args::kBytes;
  static constexpr WORD kArgCount = Args::kCount;
  static constexpr WORD kResultBytes = ResultBytes<R>();

  static DWORD Invoke(const BYTE* args) { return Args::Apply(Fn, args); }
};

}  // namespace detail

// One row of the table; fails to compile when `ArgBytes` disagrees with the
// signature of `Fn`.
template <auto Fn, WORD ArgBytes>
constexpr ExportEntry MakeExport(WORD ordinal, std::string_view name, NameTable table) {
  using Traits = detail::ExportTraits<Fn>;
  static_assert(Traits::kArgBytes == ArgBytes, "argument bytes differ from the signature");
  ExportEntry entry{ordinal, name, table, ArgBytes, Traits::kResultBytes, &Traits::Invoke, 0};
  entry.argCount = Traits::kArgCount;
  return entry;
}

inline constexpr std::array<ExportEntry, 10> kExports = {
    MakeExport<&TUTOR_PUSHPERMISSION, 12>(1, "TUTOR_PUSHPERMISSION", NameTable::NonResident),
    MakeExport<&TUTOR_POPPERMISSION, 0>(2, "TUTOR_POPPERMISSION", NameTable::NonResident),
    MakeExport<&TUTOR_TERMINATE, 0>(3, "TUTOR_TERMINATE", NameTable::NonResident),
    MakeExport<&HOOKMOUSEPROC, 8>(4, "HOOKMOUSEPROC", NameTable::NonResident),
    MakeExport<&TUTOR_RUNLESSON, 4>(5, "TUTOR_RUNLESSON", NameTable::NonResident),
    MakeExport<&TUTOR_INITIALIZE, 6>(6, "TUTOR_INITIALIZE", NameTable::NonResident),
    MakeExport<&TUTOR_LOCKKEYS, 2>(7, "TUTOR_LOCKKEYS", NameTable::NonResident),
    MakeExport<&WEP, 2>(8, "WEP", NameTable::Resident),
    MakeExport<&LIBMAIN, 10>(9, "LIBMAIN", NameTable::Resident),
    MakeExport<&HOOKKEYPROC, 8>(10, "HOOKKEYPROC", NameTable::Resident),
};

constexpr const ExportEntry* FindExport(WORD ordinal) {
  for (const ExportEntry& e : kExports) {
    if (e.ordinal == ordinal) {
      return &e;
    }
  }
  return nullptr;
}

// Export names are matched as Windows matches them: without regard to case.
constexpr const ExportEntry* FindExport(std::string_view name) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (const ExportEntry& e : kExports) {
    if (e.name.size() != name.size()) {
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = upper(name[i]) == e.name[i];
    }
    if (same) {
      return &e;
    }
  }
  return nullptr;
}

constexpr const char* ExportName(WORD ordinal) { return FindExport(ordinal)->name.data(); }

// The names the push looks up to install its hooks.
inline constexpr const char* kMouseProcName = "HOOKMOUSEPROC";
inline constexpr const char* kKeyboardProcName = "HOOKKEYPROC";
static_assert(FindExport(kMouseProcName) == FindExport(4));
static_assert(FindExport(kKeyboardProcName) == FindExport(10));

}  // namespace zev
