# Installation: the programs, the generator and platform libraries with their
# public headers, CMake packages (AvsLutgen -> avs::lutgen, AvsPlatform ->
# avs::platform) with version files, and pkg-config files for other build systems.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(AVS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)

# An installed library finds its headers under include/, not in the source tree,
# and carries no header-only build dependency: none of its installed headers
# includes Eigen or nlohmann-json, so consumers need neither.
set(AVS_BUILD_ONLY_LINKS Eigen3::Eigen nlohmann_json::nlohmann_json)
function(avs_prepare_for_export target export_name)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(include_dirs "")
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND include_dirs "${dir}")
    elseif(dir)
      list(APPEND include_dirs "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  list(APPEND include_dirs "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}")

  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(links)
    set(interface_links "")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" linked "${link}")
      if(linked IN_LIST AVS_BUILD_ONLY_LINKS)
        list(APPEND interface_links "$<BUILD_INTERFACE:${link}>")
      else()
        list(APPEND interface_links "${link}")
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${interface_links}")
  endif()

  # The libraries are C++ behind C entry points: a consumer linked as C needs
  # the C++ runtime, and every consumer the maths library.
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    "$<INSTALL_INTERFACE:$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>>" "$<INSTALL_INTERFACE:m>")

  set_property(TARGET ${target} PROPERTY EXPORT_NAME ${export_name})
  if(NOT TARGET avs::${export_name})
    add_library(avs::${export_name} ALIAS ${target})
  endif()
endfunction()

# One CMake package: its targets, the config and version files, and a pkg-config
# file naming the same libraries in link order.
function(avs_install_package package pc_name description)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "TARGETS;PC_LIBS")
  install(TARGETS ${arg_TARGETS} EXPORT ${package}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(EXPORT ${package}Targets NAMESPACE avs::
    DESTINATION ${AVS_PACKAGE_DIR}/${package} COMPONENT development)

  set(AVS_PACKAGE_NAME ${package})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package-config.cmake.in
    ${PROJECT_BINARY_DIR}/packages/${package}Config.cmake
    INSTALL_DESTINATION ${AVS_PACKAGE_DIR}/${package})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/packages/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/packages/${package}Config.cmake
    ${PROJECT_BINARY_DIR}/packages/${package}ConfigVersion.cmake
    DESTINATION ${AVS_PACKAGE_DIR}/${package} COMPONENT development)

  file(RELATIVE_PATH AVS_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" AVS_PC_TO_PREFIX "${AVS_PC_TO_PREFIX}")
  set(AVS_PC_NAME ${pc_name})
  set(AVS_PC_DESCRIPTION "${description}")
  list(JOIN arg_PC_LIBS " " AVS_PC_LIBS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package.pc.in
    ${PROJECT_BINARY_DIR}/packages/${pc_name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packages/${pc_name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

# The generator needs its models and the calibration interface at link time.
avs_prepare_for_export(lutgen lutgen)
avs_prepare_for_export(avs_calibration calibration)
avs_prepare_for_export(avs_cal cal)
avs_install_package(AvsLutgen avs_lutgen "LUT generator of the stitching engine"
  TARGETS lutgen avs_calibration avs_cal
  PC_LIBS -llutgen -lavs_calibration -lavs_cal)
# The C entry points only: the model choice is C++ over Eigen, for the programs
# built in this tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lutgen/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  PATTERN avs_calibration_model.h EXCLUDE)

# The platform keeps its state with the crash-safe file replacement.
avs_prepare_for_export(avs_platform platform)
avs_prepare_for_export(avs_durable_file durable_file)
avs_install_package(AvsPlatform avs_platform "Media platform interface: media memory and stitching groups"
  TARGETS avs_platform avs_durable_file
  PC_LIBS -lavs_platform -lavs_durable_file)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# Every program under tool/ is installed. AVS_PROGRAMS names them for the tests,
# and programs.txt in the build directory for scripts/package.sh.
set(AVS_PROGRAMS "")
file(GLOB program_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tool/*)
foreach(dir IN LISTS program_dirs)
  if(EXISTS ${dir}/CMakeLists.txt)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND AVS_PROGRAMS ${target})
      endif()
    endforeach()
  endif()
endforeach()
install(TARGETS ${AVS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
list(JOIN AVS_PROGRAMS "\n" program_lines)
file(WRITE ${PROJECT_BINARY_DIR}/packages/programs.txt "${program_lines}\n")
