#pragma once
/// The test server's classes, their class objects and their registration, shared by
/// its in-process form (a DLL) and its local-server form (an .exe).
#include <span>

#include "host/automation.h"
#include "host/com/com_resource.h"

namespace comserver {

struct ClassEntry {
  CLSID clsid;
  const wchar_t* progId;
  const wchar_t* description;
  host::Object (*make)();
};

/// The in-process classes: the host under "Swapwright.TestHost", and the probe. Only the
/// program's tests make the host's own program id name one of the test server's classes
/// (they take turns), so that the COM tests, which run beside them, never meet it.
std::span<const ClassEntry> inprocClasses();
/// The same two as a local server, under program ids of their own so that both forms
/// can be registered in one prefix: "Swapwright.TestHostLocal", "Swapwright.ComProbeLocal".
std::span<const ClassEntry> localClasses();
/// The host's own program id as a local server, registered and served only for the
/// program's test that meets the host as it really is.
std::span<const ClassEntry> hostAsLocalClass();

/// A class object for the entry (one reference, owned by the caller).
IClassFactory* makeFactory(const ClassEntry& c);

/// Registers the classes under HKEY_CLASSES_ROOT with this server file: as InprocServer32
/// (apartment-threaded) or as LocalServer32. Also registers the host's interface ids
/// for marshalling as dispatch interfaces, which a local server needs.
/// `registryView` KEY_WOW64_32KEY writes to the 32-bit view only.
HRESULT registerClasses(std::span<const ClassEntry> classes, const wchar_t* serverPath, bool local,
                        REGSAM registryView = 0);
HRESULT unregisterClasses(std::span<const ClassEntry> classes);

/// Writes and registers a type library that declares each of the host's interface ids
/// as a dispatch interface, so that COM can marshal them between processes.
HRESULT registerInterfaceTypeLibrary(const wchar_t* tlbPath);

}  // namespace comserver
