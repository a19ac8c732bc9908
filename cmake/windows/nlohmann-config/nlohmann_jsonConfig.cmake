# nlohmann-json for the Windows cross build: the header-only library of the build
# machine, staged alone, so that its include folder is not the whole of /usr/include
# (whose C library headers would shadow MinGW's).
set(_nlohmann_stage ${CMAKE_BINARY_DIR}/_deps/nlohmann-include)
if(NOT EXISTS ${_nlohmann_stage}/nlohmann)
  file(MAKE_DIRECTORY ${_nlohmann_stage})
  file(CREATE_LINK /usr/include/nlohmann ${_nlohmann_stage}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_stage})
endif()
set(nlohmann_json_FOUND TRUE)
