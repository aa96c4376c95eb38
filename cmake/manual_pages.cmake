# Manual pages of the programs, made at build time and installed under
# share/man/man1 with the programs. A program with --help and --version gets
# its page from them through help2man; in a cross build the program runs
# through the emulator that runs the tests, so the page is the device
# program's own. A program without --help has a page template of its own.
include(GNUInstallDirs)
find_program(AVS_HELP2MAN help2man)
if(NOT AVS_HELP2MAN)
  message(WARNING "help2man not found: the programs' manual pages are not made (scripts/setup.sh installs it)")
endif()
set(AVS_MAN_DIR ${PROJECT_BINARY_DIR}/man)

function(avs_install_manual_page target page)
  add_custom_target(${target}_manual_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endfunction()

# The page of target from its --help and --version; summary is the line of its NAME section.
function(avs_help2man_page target summary)
  if(NOT AVS_HELP2MAN)
    return()
  endif()
  set(page ${AVS_MAN_DIR}/${target}.1)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  string(STRIP "${emulator} $<TARGET_FILE:${target}>" program)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${AVS_MAN_DIR}
    COMMAND ${AVS_HELP2MAN} --no-info --section=1 --name=${summary} --output=${page} ${program}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  avs_install_manual_page(${target} ${page})
endfunction()

# The page of target from a template (roff) in its folder, with the version filled in.
function(avs_template_page target template)
  set(page ${AVS_MAN_DIR}/${target}.1)
  configure_file(${template} ${page} @ONLY)
  avs_install_manual_page(${target} ${page})
endfunction()
