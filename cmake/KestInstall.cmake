# Install rules: every shared library, the programs people run (examples,
# benchmarks, tools), the headers and a CMake package "kest" whose imported
# targets are named kest::<library>. Targets are collected from the source
# tree, so a library or program added later is installed without an edit
# here; test executables (under tests/) are left out.

include(GNUInstallDirs)

function(kest_collect_targets dir out_libraries out_programs)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  set(libraries "")
  set(programs "")
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${dir}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND libraries ${target})
    elseif(type STREQUAL "EXECUTABLE" AND NOT relative MATCHES "^tests(/|$)")
      list(APPEND programs ${target})
    endif()
  endforeach()
  foreach(child IN LISTS children)
    kest_collect_targets("${child}" child_libraries child_programs)
    list(APPEND libraries ${child_libraries})
    list(APPEND programs ${child_programs})
  endforeach()
  set(${out_libraries} "${libraries}" PARENT_SCOPE)
  set(${out_programs} "${programs}" PARENT_SCOPE)
endfunction()

kest_collect_targets("${PROJECT_SOURCE_DIR}" KEST_LIBRARIES KEST_PROGRAMS)

set_target_properties(${KEST_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${KEST_PROGRAMS} PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${KEST_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${KEST_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers keep the paths they are included by: the project's own trees from
# the repository root, each platform library from its own folder.
foreach(tree tamrel orvo_utils vexa)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/${tree}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
endforeach()
file(GLOB platform_dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/platform/*")
foreach(dir IN LISTS platform_dirs)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  install(DIRECTORY "${dir}/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h" PATTERN "testing" EXCLUDE)
  if(IS_DIRECTORY "${dir}/testing")
    install(DIRECTORY "${dir}/testing/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
  endif()
endforeach()

# The package: one imported target per library, linked to the libraries
# and outside packages it links publicly.
set(config "${PROJECT_BINARY_DIR}/kestConfig.cmake")
file(WRITE "${config}" [=[
# CMake package of the KEST laminate back end: imported targets kest::<library>.
include(CMakeFindDependencyMacro)
find_dependency(Boost 1.74 COMPONENTS log log_setup thread filesystem program_options date_time)
find_dependency(Eigen3 3.4 NO_MODULE)
find_dependency(Threads)
find_dependency(OpenMP COMPONENTS CXX)
# HDF5's find module compiles a C test program.
get_property(_kest_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
if(NOT "C" IN_LIST _kest_languages)
  enable_language(C)
endif()
set(HDF5_PREFER_PARALLEL FALSE)
find_dependency(HDF5 COMPONENTS C CXX HL)
find_dependency(jsoncpp CONFIG)
get_filename_component(_kest_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
]=])
# A library built under another file name (the VTK modules' targets carry the
# module name) is imported by its file name.
function(kest_library_file_name target out)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()
foreach(library IN LISTS KEST_LIBRARIES)
  kest_library_file_name(${library} file_name)
  file(APPEND "${config}" "add_library(kest::${file_name} SHARED IMPORTED)\n")
endforeach()
# Instrumented libraries need their sanitizer runtime in every program that
# loads them, linked first.
list(JOIN KEST_SANITIZER_LINK_FLAGS ";" link_options)
foreach(library IN LISTS KEST_LIBRARIES)
  get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
  set(interface "")
  foreach(link IN LISTS links)
    if(link IN_LIST KEST_LIBRARIES)
      kest_library_file_name(${link} link_name)
      list(APPEND interface "kest::${link_name}")
    elseif(link MATCHES "^(Boost|Eigen3|Threads|OpenMP|hdf5|JsonCpp)::")
      list(APPEND interface "${link}")
    endif()
  endforeach()
  list(JOIN interface ";" interface)
  kest_library_file_name(${library} file_name)
  file(APPEND "${config}" "set_target_properties(kest::${file_name} PROPERTIES
  IMPORTED_LOCATION \"\${_kest_prefix}/${CMAKE_INSTALL_LIBDIR}/lib${file_name}.so\"
  INTERFACE_INCLUDE_DIRECTORIES \"\${_kest_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"
  INTERFACE_COMPILE_DEFINITIONS \"BOOST_LOG_DYN_LINK\"
  INTERFACE_LINK_OPTIONS \"${link_options}\"
  INTERFACE_LINK_LIBRARIES \"${interface}\")\n")
endforeach()
file(APPEND "${config}" "unset(_kest_prefix)\nunset(_kest_languages)\n")
install(FILES "${config}" DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kest)
