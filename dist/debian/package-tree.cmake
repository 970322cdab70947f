# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged package before it is packed, for what only the
# Debian package differs in from a plain install:
# - each DejaVu font of the data directory becomes a link to the same font
#   of fonts-dejavu-core, which the package depends on, and the fonts'
#   licence goes with them (the package's copyright file says where the
#   fonts come from). A bundled font that differs from Debian's stops the
#   package: the link would change what the game shows.
# - the programs where Debian keeps them, however the build tree was
#   configured: the game in games/, the score server (a system service) in
#   sbin/ with its unit pointing there;
# - lintian's overrides, each with its reason;
# - the programs without the compiler's notes.
set(system_dir /usr/share/fonts/truetype/dejavu)
set(fonts "dejavusans.ttf=DejaVuSans.ttf" "dejavusans-bold.ttf=DejaVuSans-Bold.ttf")

set(root ${CPACK_TEMPORARY_DIRECTORY})
set(prefix ${root}${CPACK_PACKAGING_INSTALL_PREFIX})
set(fonts_dir ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_PIPWHIRL_FONTS_DIR})
set(staged ${root}${fonts_dir})
if(NOT IS_DIRECTORY ${staged})
  message(FATAL_ERROR "package-tree: no ${fonts_dir} in ${root}")
endif()

foreach(pair IN LISTS fonts)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 ours)
  list(GET pair 1 theirs)
  if(NOT EXISTS ${staged}/${ours})
    message(FATAL_ERROR "package-tree: ${ours} is not in the data directory")
  endif()
  if(EXISTS ${system_dir}/${theirs})
    file(SHA256 ${staged}/${ours} ours_sum)
    file(SHA256 ${system_dir}/${theirs} theirs_sum)
    if(NOT ours_sum STREQUAL theirs_sum)
      message(FATAL_ERROR "package-tree: ${ours} differs from ${system_dir}/${theirs}")
    endif()
  endif()
  # Relative, as Debian wants links within one top-level directory.
  file(RELATIVE_PATH target ${fonts_dir} ${system_dir}/${theirs})
  file(REMOVE ${staged}/${ours})
  file(CREATE_LINK ${target} ${staged}/${ours} SYMBOLIC)
endforeach()
file(REMOVE ${staged}/LICENSE-DejaVu.txt)
# A font added to the data directory later needs its line above.
file(GLOB left ${staged}/*)
foreach(file IN LISTS left)
  if(NOT IS_SYMLINK ${file})
    message(FATAL_ERROR "package-tree: ${file} has no system font to link to")
  endif()
endforeach()

foreach(move IN ITEMS "pipwhirl=games" "pipwhirl-scoreserver=sbin")
  string(REPLACE "=" ";" move "${move}")
  list(GET move 0 program)
  list(GET move 1 dir)
  if(EXISTS ${prefix}/bin/${program})
    file(MAKE_DIRECTORY ${prefix}/${dir})
    file(RENAME ${prefix}/bin/${program} ${prefix}/${dir}/${program})
  endif()
endforeach()
file(GLOB units ${root}/lib/systemd/system/*.service ${prefix}/lib/systemd/system/*.service)
foreach(unit IN LISTS units)
  file(READ ${unit} text)
  string(REGEX REPLACE "ExecStart=[^ \n]*/pipwhirl-scoreserver "
         "ExecStart=${CPACK_PACKAGING_INSTALL_PREFIX}/sbin/pipwhirl-scoreserver " text "${text}")
  file(WRITE ${unit} "${text}")
endforeach()

file(MAKE_DIRECTORY ${prefix}/share/lintian/overrides)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides ${prefix}/share/lintian/overrides/pipwhirl)

# The programs without the compiler's notes, as Debian's own packaging strips
# them (CPack's strip keeps .comment).
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB programs ${prefix}/bin/* ${prefix}/games/* ${prefix}/sbin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
