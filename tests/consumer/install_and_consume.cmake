# Run by CTest: install, build the consumer project against the installed tree, run it.
include(${AVS_SETTINGS})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND mktemp -d --tmpdir avs-consumer.XXXXXX
  OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make a temporary directory")
endif()
set(prefix ${work}/prefix)

run_step("install" ${CMAKE_COMMAND} --install ${AVS_BUILD_DIR} --prefix ${prefix})
foreach(program IN LISTS AVS_EXPECTED_PROGRAMS)
  if(NOT EXISTS ${prefix}/bin/${program})
    message(FATAL_ERROR "install put no ${program} in ${prefix}/bin")
  endif()
endforeach()
foreach(page IN LISTS AVS_EXPECTED_PAGES)
  if(NOT EXISTS ${prefix}/${AVS_MANDIR}/man1/${page})
    message(FATAL_ERROR "install put no manual page ${page} in ${prefix}/${AVS_MANDIR}/man1")
  endif()
endforeach()

# pkg-config finds the installed .pc files only through this path, like a user's would.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${AVS_LIBDIR}/pkgconfig)
foreach(source IN LISTS AVS_CONSUMER_SOURCE_DIRS)
  get_filename_component(name ${source} NAME)
  set(build ${work}/${name})
  set(configure ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${AVS_GENERATOR}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${AVS_C_COMPILER} -DCMAKE_CXX_COMPILER=${AVS_CXX_COMPILER}
    # A build with sanitizers installs instrumented libraries: the consumer needs the same flags.
    -DCMAKE_C_FLAGS=${AVS_C_FLAGS} -DCMAKE_CXX_FLAGS=${AVS_CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${AVS_EXE_LINKER_FLAGS} --no-warn-unused-cli)
  if(AVS_TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${AVS_TOOLCHAIN_FILE})
  endif()
  run_step("configure consumer ${name}" ${configure})
  run_step("build consumer ${name}" ${CMAKE_COMMAND} --build ${build})
endforeach()

foreach(consumer IN ITEMS app/consumer_cmake c_app/consumer_c_cmake c_app/consumer_c_pkgconfig)
  run_step("${consumer}" ${AVS_EMULATOR} ${work}/${consumer})
  if(NOT step_output MATCHES "generator answered 6, platform answered an error")
    message(FATAL_ERROR "${consumer} printed an unexpected result:\n${step_output}")
  endif()
endforeach()

file(REMOVE_RECURSE ${work})
