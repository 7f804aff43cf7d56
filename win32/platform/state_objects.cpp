#include "win32/platform/state_objects.h"

#include <cstdio>
#include <initializer_list>

#include "win32/platform/state_mapping.h"

#include <aclapi.h>
#include <sddl.h>

namespace zev::win32 {
namespace {

constexpr std::size_t kSidRoom = 256;

// The string form of a SID of this process's token: its user, or its
// integrity level.
bool TokenSid(::TOKEN_INFORMATION_CLASS what, char* out, std::size_t room) {
  ::HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
    return false;
  }
  alignas(8) unsigned char buffer[sizeof(::TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  ::DWORD length = 0;
  const bool read = ::GetTokenInformation(token, what, buffer, sizeof(buffer), &length) != FALSE;
  ::CloseHandle(token);
  if (!read) {
    return false;
  }
  // TOKEN_USER and TOKEN_MANDATORY_LABEL both begin with the SID's
  // SID_AND_ATTRIBUTES.
  ::PSID sid = reinterpret_cast<::SID_AND_ATTRIBUTES*>(buffer)->Sid;
  char* text = nullptr;
  if (::ConvertSidToStringSidA(sid, &text) == FALSE) {
    return false;
  }
  const int written = std::snprintf(out, room, "%s", text);
  ::LocalFree(text);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

// Owner and DACL the user's (and SYSTEM's); a label at this process's
// integrity level when `labelled`. nullptr when it cannot be made.
::PSECURITY_DESCRIPTOR MakeDescriptor(bool labelled) {
  char user[kSidRoom];
  char level[kSidRoom];
  if (!TokenSid(::TokenUser, user, sizeof(user))) {
    return nullptr;
  }
  const bool haveLevel = labelled && TokenSid(::TokenIntegrityLevel, level, sizeof(level));
  if (labelled && !haveLevel) {
    return nullptr;
  }
  char sddl[4 * kSidRoom];
  const int written =
      haveLevel ? std::snprintf(sddl, sizeof(sddl),
                                "O:%sD:P(A;;GA;;;%s)(A;;GA;;;SY)S:(ML;;NW;;;%s)", user, user, level)
                : std::snprintf(sddl, sizeof(sddl), "O:%sD:P(A;;GA;;;%s)(A;;GA;;;SY)", user, user);
  ::PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (written <= 0 || static_cast<std::size_t>(written) >= sizeof(sddl) ||
      ::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                             nullptr) == FALSE) {
    return nullptr;
  }
  return descriptor;
}

// Whether the object `handle` names is owned by this process's user.
bool OwnedByUser(::HANDLE handle) {
  alignas(8) unsigned char buffer[sizeof(::TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  ::HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
    return false;
  }
  ::DWORD length = 0;
  const bool read =
      ::GetTokenInformation(token, ::TokenUser, buffer, sizeof(buffer), &length) != FALSE;
  ::CloseHandle(token);
  ::PSID owner = nullptr;
  ::PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!read || ::GetSecurityInfo(handle, ::SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                 nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same = owner != nullptr && ::IsValidSid(owner) != FALSE &&
                    ::EqualSid(owner, reinterpret_cast<::TOKEN_USER*>(buffer)->User.Sid) != FALSE;
  ::LocalFree(descriptor);
  return same;
}

// A handle just created, or found: kept when it is new or its owner is the
// user; closed otherwise.
::HANDLE Checked(::HANDLE handle) {
  if (handle != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS && !OwnedByUser(handle)) {
    ::CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

::HANDLE CreateObjects(StateObject which, ::SECURITY_ATTRIBUTES& attributes) {
  wchar_t name[kObjectNameRoom];
  if (!ObjectName(which, name, kObjectNameRoom)) {
    return nullptr;
  }
  ::SetLastError(ERROR_SUCCESS);
  if (which == StateObject::Mapping) {
    return Checked(::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                        sizeof(StateMapping), name));
  }
  return Checked(::CreateMutexW(&attributes, FALSE, name));
}

// Wherever the kernel puts it: nothing in the state depends on where a view
// lies. A mapping smaller than the state is not the library's.
StateMapping* MapView(::HANDLE mapping) {
  return static_cast<StateMapping*>(
      ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(StateMapping)));
}

}  // namespace

StateObjects OpenStateObjects() noexcept {
  ::PSECURITY_DESCRIPTOR descriptor = MakeDescriptor(true);
  if (descriptor == nullptr) {
    descriptor = MakeDescriptor(false);
  }
  if (descriptor == nullptr) {
    return StateObjects{nullptr, nullptr};
  }
  ::SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  ::HANDLE mapping = CreateObjects(StateObject::Mapping, attributes);
  ::HANDLE writers = mapping != nullptr ? CreateObjects(StateObject::Writers, attributes) : nullptr;
  ::LocalFree(descriptor);
  // The mapping's handle stays open while the process has the library: a
  // later process finds the mapping by its name.
  StateMapping* view = writers != nullptr ? MapView(mapping) : nullptr;
  if (view == nullptr) {
    for (::HANDLE handle : {mapping, writers}) {
      if (handle != nullptr) {
        ::CloseHandle(handle);
      }
    }
    return StateObjects{nullptr, nullptr};
  }
  return StateObjects{view, writers};
}

}  // namespace zev::win32
