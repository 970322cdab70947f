# SPDX-License-Identifier: GPL-3.0-or-later
# Every engine target gets the same warning set; new code compiles clean.
function(kw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
