# Run by `cmake --install`: puts the Scribus scripts (scribus/*.py) in
# share/swapwright/scribus, each told where the programs went (INSTALLED_BINDIR), and,
# for a whole-system install (prefix /usr or /usr/local), in Scribus's own script folder
# too, whose *.py files Scribus 1.5 lists under Script > Scribus Scripts.
# SWAPWRIGHT_SCRIBUS_SOURCE, SWAPWRIGHT_INSTALL_BINDIR, SWAPWRIGHT_INSTALL_DATADIR and
# SWAPWRIGHT_SCRIBUS_SCRIPT_DIR come from the install(CODE) before it (app/CMakeLists.txt).
set(bindir "${SWAPWRIGHT_INSTALL_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(datadir "${SWAPWRIGHT_INSTALL_DATADIR}")
if(NOT IS_ABSOLUTE "${datadir}")
  set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
endif()

set(folders "${datadir}/swapwright/scribus")
if(SWAPWRIGHT_SCRIBUS_SCRIPT_DIR)
  list(APPEND folders "${SWAPWRIGHT_SCRIBUS_SCRIPT_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(scribus_folder "")
  foreach(candidate "${CMAKE_INSTALL_PREFIX}/share/scribus/scripts" "/usr/share/scribus/scripts")
    if(NOT scribus_folder AND IS_DIRECTORY "${candidate}")
      set(scribus_folder "${candidate}")
    endif()
  endforeach()
  if(scribus_folder)
    list(APPEND folders "${scribus_folder}")
  else()
    message(STATUS "No Scribus script folder here: the Scribus scripts stay in ${datadir}/swapwright/scribus")
  endif()
endif()

# The folder as a Python string literal.
string(REPLACE "\\" "\\\\" literal "${bindir}")
string(REPLACE "\"" "\\\"" literal "${literal}")
file(GLOB scripts "${SWAPWRIGHT_SCRIBUS_SOURCE}/*.py")
foreach(folder IN LISTS folders)
  foreach(script IN LISTS scripts)
    get_filename_component(name "${script}" NAME)
    file(READ "${script}" text)
    string(REPLACE "\nINSTALLED_BINDIR = None\n" "\nINSTALLED_BINDIR = \"${literal}\"\n" text "${text}")
    set(target "$ENV{DESTDIR}${folder}/${name}")
    message(STATUS "Installing: ${target}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
    file(WRITE "${target}" "${text}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  endforeach()
endforeach()
